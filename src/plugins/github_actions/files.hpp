#pragma once

#include "platform/error.hpp"

#include <filesystem>
#include <vector>

namespace bramix::plugins::github_actions {

// The ".yml" / ".yaml" entries of `dir`/.github/workflows, sorted by path; empty when that is no
// directory. A listing failure carries "failed to read {workflows dir}"; an entry failure is the
// plain file-system error.
Result<std::vector<std::filesystem::path>> workflow_files(const std::filesystem::path& dir);

} // namespace bramix::plugins::github_actions
