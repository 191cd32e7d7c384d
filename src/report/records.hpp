#pragma once

#include <optional>
#include <string>
#include <vector>

namespace bramix::report {

// One link of a report: its caption and its address as the analysis built it.
struct LinkRef {
  std::string label;
  std::string url;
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
  std::vector<std::string> security_findings;
  SupplyChainDelta supply_chain;
};

// The upgrade candidates of one (plugin, directory) pair.
struct PluginReport {
  std::string label;
  std::vector<std::string> security_findings; // tree-wide findings of the plugin
  std::vector<DependencyReport> dependencies; // in the order the analyses finished
};

// The root of one report.
struct UpgradeReport {
  std::string generated_at;
  std::vector<PluginReport> plugins;
};

} // namespace bramix::report
