#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace bramix::report {

// One link of a report: its caption and its address as the analysis built it.
struct LinkRef {
  std::string label;
  std::string url;
};

// Finding lines held read-only and shared: the tree-wide findings are made once and every report
// that shows them (the plugin's and each of its dependencies') holds the same list, so a large
// tree's findings are not copied once per dependency.
class FindingList {
public:
  using const_iterator = std::vector<std::string>::const_iterator;
  using iterator = const_iterator;

  FindingList() = default;
  // Implicit, so that a list of lines can stand wherever findings are expected.
  FindingList(std::vector<std::string> lines)
      : lines_(lines.empty() ? nullptr
                             : std::make_shared<const std::vector<std::string>>(std::move(lines))) {
  }
  FindingList(std::initializer_list<std::string> lines)
      : FindingList(std::vector<std::string>(lines)) {}

  const std::vector<std::string>& lines() const { return lines_ ? *lines_ : NONE; }
  bool empty() const { return lines().empty(); }
  std::size_t size() const { return lines().size(); }
  const_iterator begin() const { return lines().begin(); }
  const_iterator end() const { return lines().end(); }

  friend bool operator==(const FindingList& a, const FindingList& b) {
    return a.lines() == b.lines();
  }

private:
  static inline const std::vector<std::string> NONE;
  std::shared_ptr<const std::vector<std::string>> lines_;
};

// How an upgrade changes the package's own declared dependencies. `note` is present exactly
// when the three lists are empty.
struct SupplyChainDelta {
  std::vector<std::string> added;   // "{name}@{target requirement}", ascending by name
  std::vector<std::string> removed; // "{name}@{current requirement}", ascending by name
  std::vector<std::string> changed; // "{name}: {current} -> {target}", ascending by name
  std::optional<std::string> note;
};

// One upgrade candidate, analysed.
struct DependencyReport {
  std::string name;
  std::string current;
  std::string latest;
  std::string semver_impact; // "breaking", "feature", "bugfix", "version-change" or "unknown"
  std::vector<LinkRef> diff_links;
  std::vector<LinkRef> changelog_links;
  std::vector<LinkRef> security_links;
  FindingList security_findings;
  SupplyChainDelta supply_chain;
};

// The upgrade candidates of one (plugin, directory) pair.
struct PluginReport {
  std::string label;
  FindingList security_findings;              // tree-wide findings of the plugin
  std::vector<DependencyReport> dependencies; // in the order the analyses finished
};

// The root of one report.
struct UpgradeReport {
  std::string generated_at;
  std::vector<PluginReport> plugins;
};

} // namespace bramix::report
