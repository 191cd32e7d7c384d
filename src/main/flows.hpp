#pragma once

#include "config/config.hpp"
#include "platform/async/task.hpp"
#include "platform/error.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace bramix {

using NameList = std::optional<std::vector<std::string>>;

// Per pair: header, look-ups, the filtered table and the "Checked" line when look-ups failed.
async::Task<Result<>> cmd_check(const std::filesystem::path& root, const NameList& only,
                                const NameList& filter, const Config& config);

// Per pair: header and the declared dependencies grouped by kind; no look-up.
async::Task<Result<>> cmd_list(const std::filesystem::path& root, const NameList& only);

} // namespace bramix
