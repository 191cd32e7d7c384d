#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bramix {

// Manifest section of an entry; listings group by kind in this order.
enum class DependencyKind : std::uint8_t { Normal, Dev, Build, Optional };

inline constexpr DependencyKind ALL_KINDS[] = {DependencyKind::Normal, DependencyKind::Dev,
                                               DependencyKind::Build, DependencyKind::Optional};

std::string_view kind_title(DependencyKind kind);

// A peer requirement of `package` (at `package_version`) that the holder's version fails.
struct PeerConflict {
  std::string package;
  std::string package_version;
  std::string range;
};

// One declared dependency of one manifest.
struct Dependency {
  std::string name;
  std::string current;
  std::optional<std::string> latest;
  bool up_to_date = false;
  DependencyKind kind = DependencyKind::Normal;
  std::vector<std::pair<std::string, std::string>> peer_requirements;
  std::vector<PeerConflict> peer_conflicts;
  bool lookup_failed = false;
  // The registry's name when the manifest key is another (renamed crate, npm alias), else empty.
  std::string package;

  // The name the registries know the package by.
  const std::string& published_name() const { return package.empty() ? name : package; }

  // An upgrade candidate: looked up, and the current requirement does not admit the newest.
  bool has_update() const { return latest.has_value() && !up_to_date; }
};

inline Dependency listed_dependency(std::string name, std::string current, DependencyKind kind) {
  Dependency d;
  d.name = std::move(name);
  d.current = std::move(current);
  d.kind = kind;
  return d;
}

} // namespace bramix
