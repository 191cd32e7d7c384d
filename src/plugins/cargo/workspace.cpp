#include "plugins/cargo/workspace.hpp"

#include "platform/fs.hpp"
#include "plugins/shared/toml_manifest.hpp"

#include <system_error>
#include <utility>

namespace bramix::plugins::cargo {

namespace fs = std::filesystem;

namespace {

// `path` made absolute without resolving links, and without a trailing separator.
fs::path normal_absolute(const fs::path& path) {
  std::error_code ec;
  auto out = fs::absolute(path, ec).lexically_normal();
  if (out.has_parent_path() && !out.has_filename())
    out = out.parent_path();
  return out;
}

bool is_at_or_below(const fs::path& path, const fs::path& root) {
  auto relative = path.lexically_relative(root);
  return !relative.empty() && *relative.begin() != "..";
}

std::optional<toml::table> read_manifest(const fs::path& path) {
  auto text = fs_util::read_utf8_file(path);
  if (!text)
    return std::nullopt;
  auto doc = toml_manifest::parse(*text);
  if (!doc)
    return std::nullopt;
  return std::move(*doc);
}

// The crate a `[replace]` key names: "foo:1.0.0", "foo@1.0.0", "https://…#foo:1.0.0".
std::string replaced_crate(std::string_view spec) {
  if (auto hash = spec.find('#'); hash != std::string_view::npos)
    spec.remove_prefix(hash + 1);
  return std::string(spec.substr(0, spec.find_first_of(":@")));
}

void add_patched(const toml::table& entries, std::set<std::string>& out) {
  for (const auto& [key, value] : entries) {
    const auto* package =
        value.is_table() ? value.as_table()->get_as<std::string>("package") : nullptr;
    out.insert(package ? package->get() : std::string(key.str()));
  }
}

// The nearest workspace root at or above `dir`, as `workspace_manifest` finds it, with its
// parsed manifest.
std::optional<std::pair<fs::path, toml::table>> find_workspace(const fs::path& dir,
                                                               const fs::path& scan_root) {
  const auto root = normal_absolute(scan_root);
  auto here = normal_absolute(dir);
  // The member's own directory is in the scanned tree whatever its path says.
  for (bool first = true; first || is_at_or_below(here, root); first = false) {
    auto manifest = here / "Cargo.toml";
    if (auto doc = read_manifest(manifest); doc && doc->contains("workspace"))
      return std::pair{std::move(manifest), std::move(*doc)};
    if (here == root || !here.has_parent_path() || here.parent_path() == here)
      break;
    here = here.parent_path();
  }
  return std::nullopt;
}

std::set<std::string> overrides_of(const toml::table& doc) {
  std::set<std::string> out;
  if (const auto* patch = doc.get_as<toml::table>("patch"))
    for (const auto& [registry, entries] : *patch)
      if (const auto* table = entries.as_table())
        add_patched(*table, out);
  if (const auto* replace = doc.get_as<toml::table>("replace"))
    for (const auto& [spec, entry] : *replace)
      out.insert(replaced_crate(spec.str()));
  return out;
}

} // namespace

std::optional<fs::path> workspace_manifest(const fs::path& dir, const fs::path& scan_root) {
  auto found = find_workspace(dir, scan_root);
  if (!found)
    return std::nullopt;
  return std::move(found->first);
}

std::set<std::string> overridden_crates(std::string_view text) {
  auto doc = toml_manifest::parse(text);
  return doc ? overrides_of(*doc) : std::set<std::string>{};
}

std::set<std::string> workspace_overrides(const fs::path& dir, const fs::path& scan_root) {
  // The root's manifest is read and parsed once, by the search that found it.
  auto found = find_workspace(dir, scan_root);
  return found ? overrides_of(found->second) : std::set<std::string>{};
}

} // namespace bramix::plugins::cargo
