#pragma once

#include "plugin/plugin.hpp"

#include <cstddef>
#include <functional>

namespace bramix::plugin {

// One registry look-up of one listed dependency: the completed record, or why it failed.
using Lookup = std::function<async::Task<Result<Dependency>>(Dependency)>;

// Writes "  warning: failed to check {name}: {outermost message}" and marks the record failed.
Dependency mark_lookup_failed(Dependency dep, const Error& error);

// The check every plugin shares: list, then look every entry up with at most `limit` in flight,
// advancing the check progress bar; records in completion order. Only listing errors fail it.
async::Task<Result<DependencyList>> check_with(const Plugin& plugin, const fs::path& dir,
                                               std::size_t limit, Lookup lookup);

// Rewrites the manifest(s) of `dir` for the chosen upgrade candidates.
using Rewrite = std::function<Result<>(const fs::path& dir, const DependencyList& chosen)>;

// The update every plugin shares: check again, keep the selected candidates, rewrite them.
async::Task<Result<>> update_with(const Plugin& plugin, const fs::path& dir,
                                  const std::vector<std::string>& selected, const Config& config,
                                  Rewrite rewrite);

} // namespace bramix::plugin
