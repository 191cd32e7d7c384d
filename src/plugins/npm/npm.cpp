/*
 * Implements the npm plugin over a package.json: detection from a directory listing, a display
 * name from the lock file present, listing of declared dependencies, registry look-ups and
 * rewriting. check_updates runs npm::check_dependency for each entry through plugin::check_with at
 * config.npm_concurrency, then marks peer conflicts across the whole checked list. update reads
 * the manifest once, rejects one that cannot be rewritten, and hands plugin::update_with a
 * callback that rewrites that same text with the chosen entries and writes it atomically.
 */
#include "plugins/npm/npm.hpp"

#include "platform/fs.hpp"
#include "plugin/common.hpp"
#include "plugins/npm/peers.hpp"
#include "plugins/npm/registry.hpp"
#include "plugins/npm/rewrite.hpp"
#include "plugins/npm/spec.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <system_error>

namespace bramix::plugins {

namespace {

bool regular_file_at(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

struct PackageManager {
  const char* name;
  const char* lock_file;
};

constexpr PackageManager NPM{"npm", "package-lock.json"};
constexpr PackageManager PNPM{"pnpm", "pnpm-lock.yaml"};
constexpr PackageManager YARN{"yarn", "yarn.lock"};

} // namespace

bool NpmPlugin::detect_in(const fs::path& dir, const walk::Listing& listing) const {
  // Goes by the listing, not the file system, so a package.json that is a directory or absent does
  // not count.
  return listing.type(dir, "package.json") == walk::EntryType::regular;
}

std::string NpmPlugin::display_name(const fs::path& dir) const {
  const PackageManager* chosen = nullptr;
  // Lock files are tried as pnpm, yarn, npm: with pnpm-lock.yaml present the name is "pnpm
  // (package.json + pnpm-lock.yaml)".
  for (const PackageManager* pm : {&PNPM, &YARN, &NPM}) {
    if (regular_file_at(dir / pm->lock_file)) {
      chosen = pm;
      break;
    }
  }
  // No lock file but a package.json gives "npm (package.json)", as does no package.json at all.
  if (!chosen) {
    if (!regular_file_at(dir / "package.json"))
      return "npm (package.json)";
    chosen = &NPM;
  }
  std::string suffix;
  if (regular_file_at(dir / chosen->lock_file))
    suffix = fmt::format(" + {}", chosen->lock_file);
  return fmt::format("{} (package.json{})", chosen->name, suffix);
}

namespace npm {

Result<std::string> read_manifest_text(const fs::path& manifest) {
  return fs_util::read_utf8_file(manifest);
}

Result<DependencyList> read_manifest_dependencies(const fs::path& manifest) {
  auto text = read_manifest_text(manifest);
  if (!text)
    return fail(
        std::move(text.error()).context(fmt::format("failed to read {}", manifest.string())));
  nlohmann::json root;
  try {
    root = nlohmann::json::parse(*text);
  } catch (const nlohmann::json::exception& e) {
    return fail(Error(e.what()).context(fmt::format("failed to parse {}", manifest.string())));
  }
  DependencyList deps;
  // Valid JSON that is not an object gives an empty list, not an error.
  if (!root.is_object())
    return deps;
  const std::pair<const char*, DependencyKind> sections[] = {
      {"dependencies", DependencyKind::Normal},
      {"devDependencies", DependencyKind::Dev},
      {"optionalDependencies", DependencyKind::Optional}};
  // Normal entries come first, then dev, then optional; non-object sections and non-string values
  // are skipped.
  for (const auto& [key, kind] : sections) {
    auto it = root.find(key);
    if (it == root.end() || !it->is_object())
      continue;
    // nlohmann's object keeps its keys in byte order.
    for (const auto& [name, value] : it->items())
      if (value.is_string())
        deps.push_back(listed_dependency(name, value.get<std::string>(), kind));
  }
  return deps;
}

} // namespace npm

async::Task<Result<DependencyList>> NpmPlugin::list_dependencies(const fs::path& dir) const {
  co_return npm::read_manifest_dependencies(dir / "package.json");
}

namespace npm {

async::Task<Dependency> check_dependency(http::Client client, Dependency dep) {
  // none for a source with no registry version, and the entry is then reported up to date without
  // a request.
  auto spec = registry_spec(dep.name, dep.current);
  if (!spec) {
    // A git, tarball, local or workspace source has no registry version to compare with.
    dep.latest = dep.current;
    dep.up_to_date = true;
    co_return dep;
  }
  // For "my-react": "npm:react@^18.2.0" the package is "react", recorded on the entry because it
  // differs from the name; the request uses that package.
  if (spec->package != dep.name)
    dep.package = spec->package;
  auto release = co_await fetch_latest(std::move(client), spec->package);
  if (!release)
    co_return plugin::mark_lookup_failed(std::move(dep), release.error());
  // The test uses the parsed range, not the whole text: with range "^18.2.0", latest "18.3.1" is
  // admitted and "19.0.0" is not.
  dep.up_to_date = admits(spec->range, release->version);
  dep.latest = std::move(release->version);
  // Kept for find_peer_conflicts, which runs only once every look-up has returned.
  dep.peer_requirements = std::move(release->peer_requirements);
  co_return dep;
}

} // namespace npm

namespace {

// Wraps the dependency in a Result to fit plugin::Lookup; this wrapper adds no error of its own.
async::Task<Result<Dependency>> lookup_one(http::Client client, Dependency dep) {
  co_return co_await npm::check_dependency(std::move(client), std::move(dep));
}

} // namespace

async::Task<Result<DependencyList>> NpmPlugin::check_updates(const fs::path& dir,
                                                             const Config& config) const {
  // The client is captured by value, so the look-up does not refer back to the plugin.
  plugin::Lookup lookup = [client = client()](Dependency dep) {
    return lookup_one(client, std::move(dep));
  };
  auto checked = co_await plugin::check_with(*this, dir, config.npm_concurrency, lookup);
  if (!checked)
    co_return fail(std::move(checked.error()));
  // Needs each entry's latest version, hence after check_with rather than inside each look-up.
  npm::find_peer_conflicts(*checked);
  co_return std::move(*checked);
}

async::Task<Result<std::size_t>> NpmPlugin::update(const fs::path& dir,
                                                   const std::vector<std::string>& selected,
                                                   const Config& config) const {
  const fs::path manifest = dir / "package.json";
  // Read and parsed before the check: a manifest that cannot be rewritten is not looked up.
  auto text = npm::read_manifest_text(manifest);
  if (!text)
    co_return fail(std::move(text.error()));
  // A rewrite with no chosen entries serves only as a check; its output is discarded.
  if (auto parsed = npm::rewrite_manifest(*text, {}, config.preserve_range); !parsed)
    co_return fail(std::move(parsed.error()));
  // text and config are captured by reference, which holds because update's frame lives across the
  // co_await below. Each call rewrites from the original text, not from an earlier rewrite.
  plugin::Rewrite rewrite = [&text, &config](const fs::path& at, const DependencyList& chosen) {
    auto written = npm::rewrite_manifest(*text, chosen, config.preserve_range);
    if (!written)
      return Result<>(fail(std::move(written.error())));
    // `at` is the directory update_with passes in, not necessarily `dir`.
    return fs_util::write_file_atomic(at / "package.json", *written);
  };
  co_return co_await plugin::update_with(*this, dir, selected, config, rewrite);
}

} // namespace bramix::plugins
