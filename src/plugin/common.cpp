#include "plugin/common.hpp"

#include "platform/async/for_each.hpp"
#include "progress/progress.hpp"

#include <fmt/format.h>

#include <cstdio>

namespace bramix::plugin {

Dependency mark_lookup_failed(Dependency dep, const Error& error) {
  // Written above a drawn bar, so the bar's line never swallows the warning.
  progress::print_above(
      fmt::format("  warning: failed to check {}: {}\n", dep.name, error.message()));
  dep.lookup_failed = true;
  dep.latest.reset();
  dep.up_to_date = false;
  dep.peer_requirements.clear();
  return dep;
}

namespace {

// Never fails: a failed look-up becomes a warning and a record marked failed.
async::Task<Dependency> run_lookup(Lookup lookup, Dependency dep) {
  Dependency original = dep;
  auto found = co_await lookup(std::move(dep));
  if (!found)
    co_return mark_lookup_failed(std::move(original), found.error());
  co_return std::move(*found);
}

} // namespace

async::Task<Result<DependencyList>> check_with(const Plugin& plugin, const fs::path& dir,
                                               std::size_t limit, Lookup lookup) {
  auto listed = co_await plugin.list_dependencies(dir);
  if (!listed)
    co_return fail(std::move(listed.error()));
  auto bar = progress::check_progress_bar(listed->size());
  std::function<async::Task<Dependency>(Dependency)> one = [lookup](Dependency dep) {
    return run_lookup(lookup, std::move(dep));
  };
  std::function<void(const Dependency&)> advance = [&bar](const Dependency&) { bar->inc(); };
  auto results = co_await async::for_each_bounded<Dependency, Dependency>(std::move(*listed), limit,
                                                                          one, advance);
  bar->finish_and_clear();
  co_return results;
}

async::Task<Result<>> update_with(const Plugin& plugin, const fs::path& dir,
                                  const std::vector<std::string>& selected, const Config& config,
                                  Rewrite rewrite) {
  auto checked = co_await plugin.check_updates(dir, config);
  if (!checked)
    co_return fail(std::move(checked.error()));
  auto chosen = select_for_update(std::move(*checked), selected);
  co_return rewrite(dir, chosen);
}

} // namespace bramix::plugin
