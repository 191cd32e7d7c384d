#pragma once

#include "plugin/plugin.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace bramix {

// One discovered (plugin, directory) pair; the plugin owns its HTTP client.
struct PluginDir {
  std::unique_ptr<Plugin> plugin;
  fs::path dir;
};

using DiscoveryList = std::vector<PluginDir>;

// Whether the plugin detects its manifest in `dir` and its name passes `--only`.
bool plugin_matches_only(const Plugin& plugin, const fs::path& dir,
                         const std::optional<std::vector<std::string>>& only);
// The same, with `detect` answered from `listing`, a read of `dir`.
bool plugin_matches_only(const Plugin& plugin, const fs::path& dir, const walk::Listing& listing,
                         const std::optional<std::vector<std::string>>& only);

// Walks the tree under `root` (ignore files honoured, hidden entries walked, links not followed)
// and pairs every directory with the plugins that stay. Fails only when a client cannot be made.
Result<DiscoveryList> walk_all_plugin_dirs(const fs::path& root,
                                           const std::optional<std::vector<std::string>>& only);

// Prints the yellow empty-list message when nothing was discovered; true when it did.
bool report_empty_discovery(const DiscoveryList& pairs);

} // namespace bramix
