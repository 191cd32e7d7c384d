/*
 * Connects the workflow helpers to the plugin interface. Listing reads every workflow file and
 * collects its references. Checking hands each listed dependency to the shared concurrent check,
 * using the look-up from lookup.cpp. Updating re-checks, turns the selected results into a map
 * from action to new ref, rewrites the files through that map and then counts the changes. Each
 * edited file is validated against its original before any file is written.
 */
#include "plugins/github_actions/github_actions.hpp"

#include "platform/fs.hpp"
#include "platform/text.hpp"
#include "plugin/common.hpp"
#include "plugins/github_actions/files.hpp"
#include "plugins/github_actions/lookup.hpp"
#include "plugins/github_actions/yaml.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <set>
#include <utility>

namespace bramix::plugins {

namespace github_actions {

namespace {

Result<std::string> read_workflow(const fs::path& path) {
  // Unreadable files and non-UTF-8 content both fail here. The path is added as context so the
  // report names the workflow that stopped the run.
  auto content = fs_util::read_utf8_file(path);
  if (!content)
    return fail(
        std::move(content.error()).context(fmt::format("failed to read {}", path.string())));
  return content;
}

// A look-up for the shared check; `check_dependency` never fails.
async::Task<Result<Dependency>> lookup(http::Client client, Dependency dep) {
  co_return co_await check_dependency(client, std::move(dep));
}

} // namespace

Result<DependencyList> list_workflow_dependencies(const fs::path& dir) {
  auto files = workflow_files(dir);
  if (!files)
    return fail(std::move(files.error()));
  DependencyList out;
  // Keyed on action and ref together. The same action at two refs gives two records, while a pair
  // repeated across files gives one, taken from the first file in sorted order.
  std::set<std::pair<std::string, std::string>> seen;
  for (const auto& path : *files) {
    auto content = read_workflow(path);
    if (!content)
      return fail(std::move(content.error()));
    for (auto& ref : workflow_refs(*content)) {
      if (!seen.emplace(ref.action, ref.ref).second)
        continue;
      out.push_back(
          listed_dependency(std::move(ref.action), std::move(ref.ref), DependencyKind::Build));
    }
  }
  return out;
}

ReplacementMap replacement_map(const DependencyList& checked,
                               const std::vector<std::string>& selected) {
  ReplacementMap map;
  for (const auto& dep : checked) {
    if (!dep.has_update())
      continue;
    // An empty selection takes every candidate. Otherwise the dependency name must match a
    // selected name exactly, found by a linear search.
    if (!selected.empty() &&
        std::find(selected.begin(), selected.end(), dep.name) == selected.end())
      continue;
    // replacement_ref may decline, for example for a commit pin or a branch name. map[]
    // overwrites, so a later dependency with the same name replaces an earlier entry.
    if (auto ref = replacement_ref(dep.current, *dep.latest))
      map[dep.name] = std::move(*ref);
  }
  return map;
}

namespace {

// One workflow file's new text.
struct Rewritten {
  fs::path path;
  std::string text;
};

// Whether every reference of `after` is the one of `before` at its place, or that action's new
// ref from `map`.
bool reads_as_rewritten(const std::vector<ActionRef>& before, const std::vector<ActionRef>& after,
                        const ReplacementMap& map) {
  auto same = [&](const ActionRef& old, const ActionRef& now) {
    if (old.action != now.action)
      return false;
    auto entry = map.find(old.action);
    return now.ref == old.ref || (entry != map.end() && now.ref == entry->second);
  };
  // The four-iterator form of std::equal also requires both lists to have the same length, so an
  // edit that adds or drops a reference fails.
  return std::equal(before.begin(), before.end(), after.begin(), after.end(), same);
}

// Why the edited text of a file that was one valid YAML document may not be written, if it may
// not: it must still be one, and read back as the same references with only the mapped refs
// moved (a new ref holding ',' or '}' would split or end a flow mapping).
std::optional<std::string> damage(std::string_view content, std::string_view updated,
                                  const ReplacementMap& map) {
  // When the original was not one valid YAML document, there is nothing to compare against, so the
  // edit is accepted unchecked.
  if (!load_single_document(content))
    return std::nullopt;
  if (!load_single_document(updated))
    return "the edited workflow is not valid YAML";
  if (!reads_as_rewritten(workflow_refs(content), workflow_refs(updated), map))
    return "the edited workflow does not read back as the references written";
  return std::nullopt;
}

// The text of the workflow at `path` with the mapped refs replaced, refused when it would damage
// the file.
Result<std::string> rewrite_workflow(const fs::path& path, std::string_view content,
                                     const ReplacementMap& map) {
  std::vector<std::string> lines;
  for (auto line : text::split_lines(content))
    lines.push_back(rewrite_uses_line(line, map));
  auto updated = text::join_lines(lines, content);
  // No line held a mapped reference, so the text is returned without the YAML checks.
  if (updated == content)
    return updated;
  if (auto why = damage(content, updated, map))
    return fail(fmt::format("refusing to write {}: {}", path.string(), *why));
  return updated;
}

} // namespace

Result<> rewrite_workflows(const fs::path& dir, const ReplacementMap& map) {
  auto files = workflow_files(dir);
  if (!files)
    return fail(std::move(files.error()));
  // Edited texts stay in memory until every file has passed, so a refusal in a later file leaves
  // the earlier ones unwritten.
  std::vector<Rewritten> changed;
  for (const auto& path : *files) {
    auto content = read_workflow(path);
    if (!content)
      return fail(std::move(content.error()));
    auto updated = rewrite_workflow(path, *content, map);
    if (!updated)
      return fail(std::move(updated.error()));
    if (*updated != *content)
      changed.push_back({path, std::move(*updated)});
  }
  // A write failure stops at that file; files before it in the list stay written.
  for (const auto& file : changed)
    if (auto written = fs_util::write_file_atomic(file.path, file.text); !written)
      return fail(std::move(written.error())
                      .context(fmt::format("failed to write {}", file.path.string())));
  return {};
}

} // namespace github_actions

bool GithubActionsPlugin::detect_in(const fs::path& dir, const walk::Listing& listing) const {
  auto found = github_actions::has_workflow_files(dir, listing);
  return found && *found;
}

std::string GithubActionsPlugin::display_name(const fs::path&) const {
  return "GitHub Actions (.github/workflows)";
}

async::Task<Result<DependencyList>>
GithubActionsPlugin::list_dependencies(const fs::path& dir) const {
  co_return github_actions::list_workflow_dependencies(dir);
}

async::Task<Result<DependencyList>> GithubActionsPlugin::check_updates(const fs::path& dir,
                                                                       const Config& config) const {
  http::Client client = this->client();
  // The client is copied into the lambda, so each look-up gets its own copy from the lambda rather
  // than from this call.
  plugin::Lookup one = [client](Dependency dep) {
    return github_actions::lookup(client, std::move(dep));
  };
  co_return co_await plugin::check_with(*this, dir, config.github_actions_concurrency,
                                        std::move(one));
}

async::Task<Result<std::size_t>>
GithubActionsPlugin::update(const fs::path& dir, const std::vector<std::string>& selected,
                            const Config& config) const {
  // Updates are planned from a fresh check, not from the results of an earlier run.
  auto checked = co_await check_updates(dir, config);
  if (!checked)
    co_return fail(std::move(checked.error()));
  auto map = github_actions::replacement_map(*checked, selected);
  // With no candidate selected, nothing is read or written and zero is reported.
  if (map.empty())
    co_return 0;
  if (auto written = github_actions::rewrite_workflows(dir, map); !written)
    co_return fail(std::move(written.error()));
  // The reported count comes from plugin::count_rewritten, given the checked list after the files
  // were written.
  co_return co_await plugin::count_rewritten(*this, dir, *checked);
}

} // namespace bramix::plugins
