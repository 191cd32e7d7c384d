/*
 * Supplies the Plugin defaults for detection and display name and the section title of each
 * dependency kind, plus two helpers the plugins share: the operator prefix of a requirement text,
 * and the filter that turns a checked listing into the entries an update rewrites.
 */
#include "plugin/plugin.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

namespace bramix {

std::string_view kind_title(DependencyKind kind) {
  switch (kind) {
  case DependencyKind::Normal:
    return "dependencies";
  case DependencyKind::Dev:
    return "dev-dependencies";
  case DependencyKind::Build:
    return "build-dependencies";
  case DependencyKind::Optional:
    return "optional";
  }
  // Reached only by a value outside the four enumerators.
  return "dependencies";
}

bool Plugin::detect(const fs::path& dir) const {
  return detect_in(dir, walk::Listing::read(dir));
}

bool Plugin::detect_in(const fs::path& dir, const walk::Listing& listing) const {
  walk::EntryType type = listing.type(dir, file_name());
  return type == walk::EntryType::regular || type == walk::EntryType::directory;
}

std::string Plugin::display_name(const fs::path&) const {
  return fmt::format("{} ({})", name(), file_name());
}

namespace plugin {

std::string range_prefix(std::string_view text) {
  // For example "^1.2" gives "^", ">=2, <3" gives ">=", and "latest", holding no digit, gives
  // itself.
  auto digit = std::find_if(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  return std::string(text.begin(), digit);
}

DependencyList select_for_update(DependencyList deps, const std::vector<std::string>& selected) {
  DependencyList kept;
  for (auto& dep : deps) {
    if (!dep.has_update())
      continue;
    // An empty selection keeps every candidate; otherwise a name must match a manifest key
    // exactly.
    if (!selected.empty() &&
        std::find(selected.begin(), selected.end(), dep.name) == selected.end())
      continue;
    kept.push_back(std::move(dep));
  }
  return kept;
}

} // namespace plugin
} // namespace bramix
