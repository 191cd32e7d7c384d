#pragma once

#include "config/config.hpp"
#include "main/flows.hpp"
#include "platform/async/task.hpp"
#include "platform/error.hpp"

#include <filesystem>

namespace bramix {

// Checks every pair, prints the tables, then applies every candidate (`all`) or the ones picked
// in the interactive picker, pair by pair.
async::Task<Result<>> cmd_update(const std::filesystem::path& root, const NameList& only,
                                 const NameList& filter, const Config& config, bool all);

} // namespace bramix
