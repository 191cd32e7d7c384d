#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace bramix::walk {

// The whole content of a regular file (links followed); nothing when it cannot be read.
std::optional<std::string> read_file(const std::filesystem::path& path);

} // namespace bramix::walk
