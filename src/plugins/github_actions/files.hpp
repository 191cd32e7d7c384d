#pragma once

#include "platform/error.hpp"
#include "platform/walk/listing.hpp"

#include <filesystem>
#include <vector>

namespace bramix::plugins::github_actions {

// The ".yml" / ".yaml" entries of `dir`/.github/workflows, sorted by path; empty when that is no
// directory. A listing failure carries "failed to read {workflows dir}"; an entry failure is the
// plain file-system error.
Result<std::vector<std::filesystem::path>> workflow_files(const std::filesystem::path& dir);

// Whether `workflow_files` of `dir` is non-empty, given `listing`, a read of `dir`: without a
// system call when the listing holds no ".github". Fails as `workflow_files` does.
Result<bool> has_workflow_files(const std::filesystem::path& dir, const walk::Listing& listing);

} // namespace bramix::plugins::github_actions
