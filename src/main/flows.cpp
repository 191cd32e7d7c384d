/*
 * Implements the check and list commands on top of discovery. Each walks the tree, stops on a walk
 * error, and ends successfully after the empty-discovery message. Otherwise each pair's header is
 * printed and the plugin's work awaited in discovery order. The first failing pair ends the run,
 * leaving the output of the earlier pairs printed.
 */
#include "main/flows.hpp"

#include "main/dep_table.hpp"
#include "main/discovery.hpp"

#include <algorithm>
#include <cstdio>

namespace bramix {

namespace {

// No line feed is added; every text passed here carries its own.
void print(const std::string& text) {
  std::fputs(text.c_str(), stdout);
}

} // namespace

async::Task<Result<>> cmd_check(const fs::path& root, const NameList& only, const NameList& filter,
                                const Config& config) {
  auto pairs = walk_all_plugin_dirs(root, only);
  if (!pairs)
    co_return fail(std::move(pairs.error()));
  if (report_empty_discovery(*pairs))
    co_return Result<>{};
  for (const auto& pair : *pairs) {
    print(section_header(plugin_label(*pair.plugin, pair.dir, root)));
    auto checked = co_await pair.plugin->check_updates(pair.dir, config);
    if (!checked)
      co_return fail(std::move(checked.error()));
    // Both counts are taken before `--filter` is applied, so the "Checked" line counts every
    // record. For example, 10 records with 2 failures give that line even when the filter hides
    // both failures.
    std::size_t total = checked->size();
    auto failed = static_cast<std::size_t>(std::count_if(
        checked->begin(), checked->end(), [](const Dependency& d) { return d.lookup_failed; }));
    // The records are moved into the filter, so `checked` must not be read after this line.
    print_dep_table(apply_name_filter(std::move(*checked), filter));
    if (failed > 0)
      print(checked_line(total, failed));
  }
  co_return Result<>{};
}

async::Task<Result<>> cmd_list(const fs::path& root, const NameList& only) {
  auto pairs = walk_all_plugin_dirs(root, only);
  if (!pairs)
    co_return fail(std::move(pairs.error()));
  if (report_empty_discovery(*pairs))
    co_return Result<>{};
  for (const auto& pair : *pairs) {
    print(section_header(plugin_label(*pair.plugin, pair.dir, root)));
    auto listed = co_await pair.plugin->list_dependencies(pair.dir);
    if (!listed)
      co_return fail(std::move(listed.error()));
    print_dep_listing(*listed);
  }
  co_return Result<>{};
}

} // namespace bramix
