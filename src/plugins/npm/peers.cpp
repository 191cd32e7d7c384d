/*
 * Works out peer requirements from a registry version's metadata, finds declared dependencies
 * whose tested version breaks another entry's requirements, and decides whether a written range
 * admits a version. required_peers turns peerDependencies into an ordered list without optional
 * peers. find_peer_conflicts reads those lists after all look-ups and appends each conflict to the
 * peer's record. check_dependency uses admits for up_to_date.
 */
#include "plugins/npm/peers.hpp"

#include "platform/versioning/npm.hpp"
#include "plugins/npm/registry.hpp"

#include <algorithm>
#include <cstddef>
#include <unordered_map>

namespace bramix::plugins::npm {

namespace semver_npm = versioning::npm;

namespace {

// The fetched latest when known, else the written text, which parse_version may reject (such as
// "^1.2.0"), so that pair is skipped.
const std::string& tested_version(const Dependency& dep) {
  return dep.latest ? *dep.latest : dep.current;
}

} // namespace

PeerRequirements required_peers(const NpmVersionMeta& meta) {
  // "peerDependencies" is a map: a name given twice holds its last range, at its first place.
  PeerRequirements declared;
  for (const auto& [name, range] : meta.peer_dependencies) {
    auto same = std::find_if(declared.begin(), declared.end(),
                             [&name = name](const auto& peer) { return peer.first == name; });
    if (same != declared.end())
      same->second = range;
    else
      declared.emplace_back(name, range);
  }
  PeerRequirements peers;
  // A peer whose meta entry has optional true is dropped; a meta entry without "optional" keeps
  // it.
  for (auto& [name, range] : declared) {
    auto found = meta.peer_dependencies_meta.find(name);
    if (found != meta.peer_dependencies_meta.end() && found->second.optional)
      continue;
    peers.emplace_back(std::move(name), std::move(range));
  }
  return peers;
}

void find_peer_conflicts(DependencyList& deps) {
  // Keys are views into the entries' names, so `deps` must not grow or be reordered while the
  // index is used.
  std::unordered_map<std::string_view, std::size_t> index;
  for (std::size_t i = 0; i < deps.size(); ++i)
    index.insert_or_assign(deps[i].name, i);

  // Gathered first and applied afterwards, so every test sees the records as they came back.
  std::vector<std::pair<std::size_t, PeerConflict>> pending;
  for (const Dependency& requirer : deps) {
    const std::string& requirer_version = tested_version(requirer);
    for (const auto& [peer, range_text] : requirer.peer_requirements) {
      auto found = index.find(peer);
      if (found == index.end())
        continue;
      const Dependency& held = deps[found->second];
      auto range = semver_npm::parse_range(range_text);
      auto version = semver_npm::parse_version(tested_version(held));
      // An unparseable range or version gives no conflict, and neither does a satisfied one.
      if (!range || !version || semver_npm::satisfies(*version, *range))
        continue;
      pending.emplace_back(found->second,
                           PeerConflict{requirer.name, requirer_version, range_text});
    }
  }
  // Each peer's conflicts are appended in the order of the requirers in the list.
  for (auto& [position, conflict] : pending)
    deps[position].peer_conflicts.push_back(std::move(conflict));
}

bool admits(std::string_view current, std::string_view latest) {
  auto range = semver_npm::parse_range(current);
  auto version = semver_npm::parse_version(latest);
  if (range && version)
    return semver_npm::satisfies(*version, *range);
  // When either side does not parse, only identical texts count as admitted.
  return current == latest;
}

} // namespace bramix::plugins::npm
