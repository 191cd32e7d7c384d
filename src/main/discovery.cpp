/*
 * Walks the tree under the root and, for each directory, builds a fresh set of six plugins and
 * keeps those that detect their manifest there and pass `--only`. A pair whose manifest resolves
 * outside the resolved root is dropped with a warning instead of being returned. The first plugin
 * that cannot get its HTTP client stops the walk, and that error becomes the result. Callers pass
 * the list to `report_empty_discovery` before using it.
 */
#include "main/discovery.hpp"

#include "main/outside_links.hpp"
#include "platform/term/style.hpp"
#include "platform/walk/walk.hpp"
#include "plugins/cargo/cargo.hpp"
#include "plugins/docker/docker.hpp"
#include "plugins/github_actions/github_actions.hpp"
#include "plugins/npm/npm.hpp"
#include "plugins/pyproject/pyproject.hpp"
#include "plugins/requirements/requirements.hpp"

#include <cstdio>

namespace bramix {

namespace {

// Only the bytes A to Z change, so UTF-8 sequences pass through untouched and "NPM" still meets
// "npm".
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Both sides arrive lowered, so `--only Yarn` becomes "yarn" and selects the plugin named "npm";
// "actions" selects "github-actions".
bool only_entry_selects(const std::string& entry, const std::string& name) {
  return entry == name || (name == "npm" && (entry == "pnpm" || entry == "yarn")) ||
         (name == "github-actions" && entry == "actions");
}

// A client failure is wrapped with context; on success the plugin takes the client by move.
template <class P> Result<std::unique_ptr<Plugin>> make(Result<http::Client> client) {
  if (!client)
    return fail(std::move(client.error()).context("failed to build HTTP client"));
  return std::make_unique<P>(std::move(*client));
}

// Six fresh plugins in the fixed order, each with its own client.
Result<std::vector<std::unique_ptr<Plugin>>> make_plugins() {
  // All six are built before any result is checked.
  Result<std::unique_ptr<Plugin>> made[] = {
      make<plugins::CargoPlugin>(http::default_client()),
      make<plugins::DockerPlugin>(http::default_client()),
      make<plugins::GithubActionsPlugin>(http::github_client()),
      make<plugins::NpmPlugin>(http::default_client()),
      make<plugins::PyprojectPlugin>(http::default_client()),
      make<plugins::RequirementsPlugin>(http::default_client()),
  };
  std::vector<std::unique_ptr<Plugin>> out;
  for (auto& m : made) {
    // The first failure in array order is returned and the remaining plugins are dropped.
    if (!m)
      return fail(std::move(m.error()));
    out.push_back(std::move(*m));
  }
  return out;
}

} // namespace

bool plugin_matches_only(const Plugin& plugin, const fs::path& dir,
                         const std::optional<std::vector<std::string>>& only) {
  // Reads the directory's listing on each call; the walk uses the other overload with the listing
  // it already holds.
  return plugin_matches_only(plugin, dir, walk::Listing::read(dir), only);
}

bool plugin_matches_only(const Plugin& plugin, const fs::path& dir, const walk::Listing& listing,
                         const std::optional<std::vector<std::string>>& only) {
  // Detection comes first, so with no `--only` a plugin without its manifest is still rejected.
  if (!plugin.detect_in(dir, listing))
    return false;
  if (!only)
    return true;
  std::string name = ascii_lower(plugin.name());
  for (const auto& entry : *only)
    if (only_entry_selects(ascii_lower(entry), name))
      return true;
  return false;
}

Result<DiscoveryList> walk_all_plugin_dirs(const fs::path& root,
                                           const std::optional<std::vector<std::string>>& only) {
  DiscoveryList pairs;
  std::optional<Error> failure;
  std::error_code ec;
  const fs::path canonical_root = fs::canonical(root, ec);
  // The callback returns false only after recording a failure, which is reported once the walk
  // returns.
  walk::walk_each(root, [&](const walk::Entry& entry) {
    if (!entry.is_dir)
      return true;
    // Fresh plugins for every directory, because each kept pair takes its plugin by move; the
    // unmatched ones die with this vector.
    auto plugins = make_plugins();
    if (!plugins) {
      failure = std::move(plugins.error());
      return false;
    }
    for (auto& p : *plugins) {
      if (!plugin_matches_only(*p, entry.path, *entry.listing, only))
        continue;
      // An outside link skips only this pair; the walk and the other plugins go on.
      if (auto link = manifest_outside_root(*p, entry.path, canonical_root)) {
        warn_outside_link(*link);
        continue;
      }
      pairs.push_back(PluginDir{std::move(p), entry.path});
    }
    return true;
  });
  if (failure)
    return fail(std::move(*failure));
  return pairs;
}

// True after printing, so both flows return success without showing a table.
bool report_empty_discovery(const DiscoveryList& pairs) {
  if (!pairs.empty())
    return false;
  std::fputs((term::paint("No supported dependency files detected in the current directory.",
                          {term::Style::Yellow}) +
              "\n")
                 .c_str(),
             stdout);
  return true;
}

} // namespace bramix
