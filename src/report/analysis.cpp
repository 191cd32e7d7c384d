/*
 * Builds one DependencyReport per dependency. The change class comes from the SemVer cores of the
 * current and target texts. An ecosystem branch, chosen by the lower-cased ecosystem name, then
 * fills in the links, findings and supply-chain delta. build_dependency_reports runs
 * analyze_dependency over the list with a bound on concurrency.
 */
#include "report/analysis.hpp"

#include "platform/async/for_each.hpp"
#include "platform/versioning/semver.hpp"
#include "report/branches.hpp"

#include <functional>
#include <utility>

namespace bramix::report {

namespace {

constexpr const char* DEFAULT_NOTE =
    "Supply-chain delta unavailable for this ecosystem/dependency.";
constexpr const char* NO_CHANGES_NOTE = "No transitive dependency changes detected.";

bool is_core_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '+' ||
         c == '-' || c == '.';
}

std::optional<versioning::semver::Version> core_version(std::string_view core) {
  while (!core.empty() && core.front() == 'v')
    core.remove_prefix(1);
  return versioning::semver::parse(core);
}

async::Task<> run_branch(const std::string& key, const Dependency& dependency,
                         const std::string& target, DependencyReport& record) {
  // An unknown key runs no branch, so the record keeps its default note; docker is the only branch
  // that is not awaited.
  if (key == "cargo")
    co_await cargo_branch(dependency, target, record);
  else if (key == "npm")
    co_await npm_branch(dependency, target, record);
  else if (key == "pyproject" || key == "requirements")
    co_await pypi_branch(dependency, target, record);
  else if (key == "docker")
    docker_branch(dependency, record);
  else if (key == "github-actions")
    co_await github_actions_branch(dependency, target, record);
}

} // namespace

std::optional<std::string> extract_version_core(std::string_view text) {
  // "v" and the digits are ASCII, so a byte scan finds the same start as a scan by characters:
  // no byte of a multi-byte UTF-8 sequence is ASCII.
  std::size_t start = 0;
  // The scan starts at the first "v" or digit: "^1.2.3" yields "1.2.3", and ">=1.0, <2" yields
  // "1.0" because the comma ends the run.
  while (start < text.size() && text[start] != 'v' && !(text[start] >= '0' && text[start] <= '9'))
    ++start;
  if (start == text.size())
    return std::nullopt;
  std::size_t end = start;
  while (end < text.size() && is_core_char(text[end]))
    ++end;
  return std::string(text.substr(start, end - start));
}

std::string classify_semver_change(std::string_view current, std::string_view target) {
  std::optional<std::string> from_core = extract_version_core(current);
  std::optional<std::string> to_core = extract_version_core(target);
  if (!from_core || !to_core)
    return "unknown";
  auto from = core_version(*from_core);
  auto to = core_version(*to_core);
  if (!from || !to)
    return "version-change";
  // Fields are checked in order and only an increase counts: 1.2.3 to 1.3.0 is "feature", and
  // equal versions fall through to "version-change".
  if (to->major > from->major)
    return "breaking";
  if (to->minor > from->minor)
    return "feature";
  if (to->patch > from->patch)
    return "bugfix";
  return "version-change";
}

std::string ecosystem_key(std::string_view ecosystem) {
  std::string key(ecosystem);
  for (char& c : key)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return key;
}

async::Task<DependencyReport> analyze_dependency(std::string ecosystem, Dependency dependency) {
  DependencyReport record;
  std::string target = dependency.latest.value_or(dependency.current);
  std::string key = ecosystem_key(ecosystem);
  record.semver_impact = classify_semver_change(
      key == "npm" ? npm_requirement(dependency) : dependency.current, target);
  // The default note is set before the branch runs, so a branch that leaves the note alone keeps
  // it.
  record.supply_chain.note = DEFAULT_NOTE;
  co_await run_branch(key, dependency, target, record);
  SupplyChainDelta& delta = record.supply_chain;
  // The no-changes note is written only when the branch cleared the note and recorded no
  // additions, removals or changes.
  if (delta.added.empty() && delta.removed.empty() && delta.changed.empty() && !delta.note)
    delta.note = NO_CHANGES_NOTE;
  record.name = dependency.name;
  record.current = dependency.current;
  // target is moved only now, after the branch that took it by reference has finished.
  record.latest = std::move(target);
  co_return record;
}

async::Task<std::vector<DependencyReport>>
build_dependency_reports(std::vector<Dependency> dependencies, std::string ecosystem) {
  std::function<async::Task<DependencyReport>(Dependency)> analyse =
      [ecosystem = std::move(ecosystem)](Dependency dependency) {
        // analyze_dependency takes the ecosystem by value, so each coroutine holds its own copy
        // while the lambda keeps the original for later calls.
        return analyze_dependency(ecosystem, std::move(dependency));
      };
  co_return co_await async::for_each_bounded<Dependency, DependencyReport>(
      std::move(dependencies), MAX_ANALYSES_IN_FLIGHT, std::move(analyse));
}

} // namespace bramix::report
