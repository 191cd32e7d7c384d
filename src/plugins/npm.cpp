/*
 * Detects a Node package by its package.json, names it by the package manager whose lock file is
 * present, and lists the dependencies the manifest declares. detect and display_name probe the
 * file system directly and read any error as absence. read_manifest_dependencies reads and parses
 * the whole file with nlohmann::json and gathers three sections in a fixed order. The look-up and
 * the update return an error on every call.
 */
#include "plugins/npm.hpp"

#include "platform/fs.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <system_error>

namespace bramix::plugins {

namespace {

// The error_code overload keeps a missing or unreadable path from throwing; any error reads as
// false.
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

bool NpmPlugin::detect(const fs::path& dir) const {
  return regular_file_at(dir / "package.json");
}

std::string NpmPlugin::display_name(const fs::path& dir) const {
  const PackageManager* chosen = nullptr;
  // Lock files are tried in the order pnpm, yarn, npm, so a directory holding both pnpm-lock.yaml
  // and package-lock.json is shown as pnpm.
  for (const PackageManager* pm : {&PNPM, &YARN, &NPM}) {
    if (regular_file_at(dir / pm->lock_file)) {
      chosen = pm;
      break;
    }
  }
  // Without any lock file npm is assumed; without package.json either, the fixed text is returned.
  if (!chosen) {
    if (!regular_file_at(dir / "package.json"))
      return "npm (package.json)";
    chosen = &NPM;
  }
  std::string suffix;
  // Checked again because chosen may be the assumed npm: with no lock the result is "npm
  // (package.json)", with yarn.lock it is "yarn (package.json + yarn.lock)".
  if (regular_file_at(dir / chosen->lock_file))
    suffix = fmt::format(" + {}", chosen->lock_file);
  return fmt::format("{} (package.json{})", chosen->name, suffix);
}

namespace npm {

Result<DependencyList> read_manifest_dependencies(const fs::path& manifest) {
  auto text = fs_util::read_file(manifest);
  if (!text)
    return fail(
        std::move(text.error()).context(fmt::format("failed to read {}", manifest.string())));
  nlohmann::json root;
  try {
    root = nlohmann::json::parse(*text);
  } catch (const nlohmann::json::exception& e) {
    // A parse error keeps the parser's message and gains the file's name as context.
    return fail(Error(e.what()).context(fmt::format("failed to parse {}", manifest.string())));
  }
  DependencyList deps;
  // Valid JSON that is not an object, such as an array, gives an empty list rather than an error.
  if (!root.is_object())
    return deps;
  const std::pair<const char*, DependencyKind> sections[] = {
      {"dependencies", DependencyKind::Normal},
      {"devDependencies", DependencyKind::Dev},
      {"optionalDependencies", DependencyKind::Optional}};
  // All normal entries come before dev ones, then optional ones; a section that is not an object
  // and a value that is not a string are skipped without error.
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

// Not built yet: the look-up and the rewrite fail with a clear error value.
async::Task<Result<DependencyList>> NpmPlugin::check_updates(const fs::path&, const Config&) const {
  co_return fail("the npm plugin cannot check dependencies yet");
}

async::Task<Result<>> NpmPlugin::update(const fs::path&, const std::vector<std::string>&,
                                        const Config&) const {
  co_return fail("the npm plugin cannot update dependencies yet");
}

} // namespace bramix::plugins
