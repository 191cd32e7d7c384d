#pragma once

#include "platform/error.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace bramix::fs_util {

// The whole file as bytes. The error is the system's text (e.g. "No such file or directory (os
// error 2)"), without context: callers add "failed to read {}" where they want it.
Result<std::string> read_file(const std::filesystem::path& path);

// Replaces the file's contents all at once: the text goes to a temporary file in the same
// directory, is flushed to disk, takes the original's permission bits, and is renamed onto the
// (symlink-resolved) target. On any failure the original is untouched and the temporary removed.
// The error is the system's text, without context.
Result<> write_file_atomic(const std::filesystem::path& path, std::string_view content);

} // namespace bramix::fs_util
