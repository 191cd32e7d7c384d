#include "main/update.hpp"

#include "main/dep_table.hpp"
#include "main/discovery.hpp"
#include "main/picker.hpp"
#include "platform/term/style.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>

namespace bramix {

namespace {

void print(const std::string& text) {
  std::fputs(text.c_str(), stdout);
}

// One pair after its check: the filtered records and the counts taken before filtering.
struct CheckedPair {
  DependencyList deps;
  std::size_t total = 0;
  std::size_t failed = 0;
};

std::vector<std::string> names_of(const DependencyList& deps) {
  std::vector<std::string> names;
  for (const auto& d : deps)
    names.push_back(d.name);
  return names;
}

} // namespace

async::Task<Result<>> cmd_update(const std::filesystem::path& root, const NameList& only,
                                 const NameList& filter, const Config& config, bool all) {
  auto pairs = walk_all_plugin_dirs(root, only);
  if (!pairs)
    co_return fail(std::move(pairs.error()));
  if (report_empty_discovery(*pairs))
    co_return Result<>{};

  // Every pair is checked before anything is printed.
  std::vector<CheckedPair> checked;
  for (const auto& pair : *pairs) {
    auto deps = co_await pair.plugin->check_updates(pair.dir, config);
    if (!deps)
      co_return fail(std::move(deps.error()));
    CheckedPair entry;
    entry.total = deps->size();
    entry.failed = static_cast<std::size_t>(std::count_if(
        deps->begin(), deps->end(), [](const Dependency& d) { return d.lookup_failed; }));
    entry.deps = apply_name_filter(std::move(*deps), filter);
    checked.push_back(std::move(entry));
  }

  CandidateList candidate_list;
  std::vector<std::string> labels;
  for (std::size_t i = 0; i < pairs->size(); ++i) {
    const auto& pair = (*pairs)[i];
    labels.push_back(plugin_label(*pair.plugin, pair.dir, root));
    auto candidates = upgrade_candidates(checked[i].deps);
    if (!candidates.empty())
      candidate_list.push_back(
          PluginCandidates{labels.back(), std::string(pair.plugin->name()), std::move(candidates)});
  }

  for (std::size_t i = 0; i < pairs->size(); ++i) {
    print(section_header(labels[i]));
    if (checked[i].failed > 0) {
      // Here the line comes before the table, closed by one line feed only.
      std::string line = checked_line(checked[i].total, checked[i].failed);
      line.pop_back();
      print(line);
    }
    print_dep_table(checked[i].deps);
  }
  if (candidate_list.empty())
    co_return Result<>{};

  if (!all) {
    // Without a terminal no key can be read; stop before anything is written.
    if (!picker_has_terminal())
      co_return fail(PICKER_NEEDS_TERMINAL);
    print(fmt::format(
        "  {}: r open report, ↑/↓ navigate, Space toggle, a toggle all, Enter confirm\n\n",
        term::paint("keys", {term::Style::Dim})));
  }
  for (std::size_t i = 0; i < pairs->size(); ++i) {
    auto candidates = upgrade_candidates(checked[i].deps);
    if (candidates.empty())
      continue;
    // The picker and the progress bars draw on standard error: what is printed comes first.
    std::fflush(stdout);
    std::vector<std::string> names;
    if (all) {
      names = names_of(candidates);
    } else {
      auto picked = co_await select_dependencies_interactive(labels[i], std::move(candidates),
                                                             candidate_list);
      if (!picked)
        co_return fail(std::move(picked.error()));
      names = std::move(*picked);
    }
    if (names.empty()) {
      print("  No dependencies selected.\n\n");
      continue;
    }
    std::fflush(stdout);
    auto updated = co_await (*pairs)[i].plugin->update((*pairs)[i].dir, names, config);
    if (!updated)
      co_return fail(std::move(updated.error()));
    // Entries that could not be rewritten are not counted; their warnings say why.
    if (*updated > 0)
      print(fmt::format("  {} Updated {} dependencies.\n\n", term::paint("✓", {term::Style::Green}),
                        *updated));
  }
  co_return Result<>{};
}

} // namespace bramix
