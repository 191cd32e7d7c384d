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
  return "dependencies";
}

bool Plugin::detect(const fs::path& dir) const {
  std::error_code ec;
  auto st = fs::status(dir / std::string(file_name()), ec);
  return !ec && (fs::is_regular_file(st) || fs::is_directory(st));
}

std::string Plugin::display_name(const fs::path&) const {
  return fmt::format("{} ({})", name(), file_name());
}

namespace plugin {

std::string range_prefix(std::string_view text) {
  auto digit = std::find_if(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  return std::string(text.begin(), digit);
}

DependencyList select_for_update(DependencyList deps, const std::vector<std::string>& selected) {
  DependencyList kept;
  for (auto& dep : deps) {
    if (!dep.has_update())
      continue;
    if (!selected.empty() &&
        std::find(selected.begin(), selected.end(), dep.name) == selected.end())
      continue;
    kept.push_back(std::move(dep));
  }
  return kept;
}

} // namespace plugin
} // namespace bramix
