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

// How many entries of `before` are missing from `after`, matched by name, kind and text, each
// match used once: the entries that a rewrite between the two listings changed.
std::size_t count_changed(const DependencyList& before, const DependencyList& after);

// The entries of `plugin`'s manifest(s) in `dir` changed since `before` was listed, by a fresh
// listing; its error is the listing's.
async::Task<Result<std::size_t>> count_rewritten(const Plugin& plugin, const fs::path& dir,
                                                 const DependencyList& before);

// The update every plugin shares: check again, keep the selected candidates, rewrite them; the
// number of entries rewritten.
async::Task<Result<std::size_t>> update_with(const Plugin& plugin, const fs::path& dir,
                                             const std::vector<std::string>& selected,
                                             const Config& config, Rewrite rewrite);

} // namespace bramix::plugin
