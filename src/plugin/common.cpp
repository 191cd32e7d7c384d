/*
 * Holds the steps that plugins share for checking and updating dependencies. check_with lists a
 * directory's dependencies and runs each through the given look-up via async::for_each_bounded
 * with `limit`, advancing a progress bar. A failed look-up becomes a warning and a record marked
 * by mark_lookup_failed instead of failing the check. update_with lets `rewrite` change the chosen
 * updates, then lists the directory again so that count_changed can compare the result with the
 * checked list.
 */
#include "plugin/common.hpp"

#include "platform/async/for_each.hpp"
#include "plugin/remote_text.hpp"
#include "progress/progress.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <map>
#include <tuple>

namespace bramix::plugin {

Dependency mark_lookup_failed(Dependency dep, const Error& error) {
  // Written above a drawn bar, so the bar's line never swallows the warning.
  // The message may quote a server's answer, which must not draw lines of its own.
  progress::print_above(fmt::format("  warning: failed to check {}: {}\n", dep.name,
                                    in_warning_line(error.message())));
  // The failed record carries no result: latest and the peer requirements are cleared, and it is
  // not counted as up to date.
  dep.lookup_failed = true;
  dep.latest.reset();
  dep.up_to_date = false;
  dep.peer_requirements.clear();
  return dep;
}

namespace {

// Never fails: a failed look-up becomes a warning and a record marked failed.
async::Task<Dependency> run_lookup(Lookup lookup, Dependency dep) {
  // A copy is kept because dep is moved into the look-up; on failure, the warning and the failed
  // record use the original fields.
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
  // bar is captured by reference; it lives in this coroutine frame until finish_and_clear, after
  // all results are in.
  std::function<void(const Dependency&)> advance = [&bar](const Dependency&) { bar->inc(); };
  auto results = co_await async::for_each_bounded<Dependency, Dependency>(std::move(*listed), limit,
                                                                          one, advance);
  bar->finish_and_clear();
  co_return results;
}

// Counts the entries of before that have no equal (name, kind, current) left in after, matching
// duplicates one for one. Example: for before x 1.0, x 1.0, y 2.0 and after x 1.0, y 3.0, one x is
// matched, while the other x and y count, giving 2. Entries found only in after are not counted.
std::size_t count_changed(const DependencyList& before, const DependencyList& after) {
  using Key = std::tuple<std::string_view, DependencyKind, std::string_view>;
  std::map<Key, std::size_t> left;
  for (const auto& dep : after)
    ++left[Key{dep.name, dep.kind, dep.current}];
  std::size_t changed = 0;
  for (const auto& dep : before) {
    auto found = left.find(Key{dep.name, dep.kind, dep.current});
    if (found == left.end() || found->second == 0)
      ++changed;
    else
      --found->second;
  }
  return changed;
}

async::Task<Result<std::size_t>> count_rewritten(const Plugin& plugin, const fs::path& dir,
                                                 const DependencyList& before) {
  auto after = co_await plugin.list_dependencies(dir);
  if (!after)
    co_return fail(std::move(after.error()));
  co_return count_changed(before, *after);
}

async::Task<Result<std::size_t>> update_with(const Plugin& plugin, const fs::path& dir,
                                             const std::vector<std::string>& selected,
                                             const Config& config, Rewrite rewrite) {
  auto checked = co_await plugin.check_updates(dir, config);
  if (!checked)
    co_return fail(std::move(checked.error()));
  auto chosen = select_for_update(*checked, selected);
  if (auto written = rewrite(dir, chosen); !written)
    co_return fail(std::move(written.error()));
  // The comparison uses the checked list from before the rewrite, so the directory must be listed
  // again only after rewrite returns.
  co_return co_await count_rewritten(plugin, dir, *checked);
}

} // namespace bramix::plugin
