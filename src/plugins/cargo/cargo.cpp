/*
 * Lists, checks and updates the dependencies of a Cargo.toml. Listing parses the dependencies,
 * dev-dependencies and build-dependencies tables into entries, each a record plus the source its
 * look-up needs. check_updates reads those sources beside the shared listing, marks crates with
 * their own source or a workspace [patch] or [replace] as not from the registry, and hands
 * plugin::check_with a look-up that asks the crates API for the newest stable version. That
 * version must fit the Cargo grammar, loses its build metadata and is matched against the current
 * requirement. Updates rewrite only version texts through the TOML editor.
 */
#include "plugins/cargo/cargo.hpp"

#include "http/fetch.hpp"
#include "http/services.hpp"
#include "platform/fs.hpp"
#include "platform/json/record.hpp"
#include "platform/toml_edit/document.hpp"
#include "platform/versioning/cargo.hpp"
#include "plugin/common.hpp"
#include "plugin/remote_text.hpp"
#include "plugins/cargo/workspace.hpp"
#include "plugins/shared/toml_manifest.hpp"

#include <fmt/format.h>
#include <toml++/toml.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <system_error>
#include <tuple>

namespace bramix::plugins::cargo {
// The registry's crate document, as far as the plugin reads it.
struct CrateInfo {
  std::string max_stable_version;
};
struct CratesIoResponse {
  CrateInfo crate;
};
} // namespace bramix::plugins::cargo

namespace bramix::json {
// These Record specializations tell the JSON reader which members to take; both are declared
// required.
template <> struct Record<plugins::cargo::CrateInfo> {
  static constexpr std::string_view name = "CrateInfo";
  static constexpr auto fields =
      std::tuple{required("max_stable_version", &plugins::cargo::CrateInfo::max_stable_version)};
};
template <> struct Record<plugins::cargo::CratesIoResponse> {
  static constexpr std::string_view name = "CratesIoResponse";
  static constexpr auto fields =
      std::tuple{required("crate", &plugins::cargo::CratesIoResponse::crate)};
};
} // namespace bramix::json

namespace bramix::plugins {

namespace cargo {

namespace {

struct Table {
  const char* key;
  DependencyKind kind;
};
// Listing follows this order; Optional has no table here, so no Cargo entry is listed with that
// kind.
constexpr Table TABLES[] = {{"dependencies", DependencyKind::Normal},
                            {"dev-dependencies", DependencyKind::Dev},
                            {"build-dependencies", DependencyKind::Build}};

// Members that take an entry's crate from somewhere other than the public registry: a path, a
// git repository, or another registry (by name or by index address).
constexpr const char* OWN_SOURCE_KEYS[] = {"path", "git", "registry", "registry-index"};

} // namespace

namespace {

// The entry of `key` when its value is a form that names a version text.
std::optional<Entry> read_entry(std::string_view key, const toml::node& value,
                                DependencyKind kind) {
  // A plain string such as serde = "1.0" returns at once, with the key as package and the registry
  // assumed.
  Source source{std::string(key), true};
  if (const auto* text = value.as_string())
    return Entry{listed_dependency(std::string(key), text->get(), kind), std::move(source)};
  const auto* table = value.as_table();
  if (!table)
    return std::nullopt;
  // A table without a string version, like { path = "../x" } or { workspace = true }, is not
  // listed at all.
  const auto* version = table->get_as<std::string>("version");
  if (!version)
    return std::nullopt;
  // For foo = { package = "bar", version = "1" } the look-up asks for "bar".
  if (const auto* package = table->get_as<std::string>("package"))
    source.package = package->get();
  source.registry = !std::any_of(std::begin(OWN_SOURCE_KEYS), std::end(OWN_SOURCE_KEYS),
                                 [&](const char* member) { return table->contains(member); });
  return Entry{listed_dependency(std::string(key), version->get(), kind), std::move(source)};
}

} // namespace

Result<std::vector<Entry>> list_entries(std::string_view text) {
  auto doc = toml_manifest::parse(text);
  if (!doc)
    return fail(doc.error());
  std::vector<Entry> out;
  for (const auto& table : TABLES) {
    const auto* deps = doc->get_as<toml::table>(table.key);
    if (!deps)
      continue;
    std::vector<Entry> entries;
    for (const auto& [key, value] : *deps)
      if (auto entry = read_entry(key.str(), value, table.kind))
        entries.push_back(std::move(*entry));
    // Each table is sorted on its own and then appended, so kinds stay grouped in TABLES order.
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.dep.name < b.dep.name; });
    std::move(entries.begin(), entries.end(), std::back_inserter(out));
  }
  return out;
}

Result<DependencyList> list_text(std::string_view text) {
  auto entries = list_entries(text);
  if (!entries)
    return fail(std::move(entries.error()));
  DependencyList out;
  for (auto& entry : *entries)
    out.push_back(std::move(entry.dep));
  return out;
}

// Any read or parse failure gives an empty map, and check_updates then treats every entry as not
// from the registry.
Sources read_sources(const fs::path& path) {
  Sources out;
  auto text = fs_util::read_utf8_file(path);
  if (!text)
    return out;
  auto entries = list_entries(*text);
  if (!entries)
    return out;
  for (auto& entry : *entries)
    out.emplace(std::pair{entry.dep.kind, std::move(entry.dep.name)}, std::move(entry.source));
  return out;
}

Sources without_overridden(Sources sources, const fs::path& dir, const fs::path& scan_root) {
  auto overridden = workspace_overrides(dir, scan_root);
  // Matched on the published name, so a renamed entry counts as overridden through its crate, not
  // its key.
  for (auto& [key, source] : sources)
    if (overridden.contains(source.package))
      source.registry = false;
  return sources;
}

std::string strip_build_metadata(std::string_view version) {
  // "1.2.3+build.5" gives "1.2.3"; without a "+", find gives npos and the whole text stays.
  return std::string(version.substr(0, version.find('+')));
}

bool is_up_to_date(std::string_view current, std::string_view latest) {
  auto req = versioning::cargo::parse_req(current);
  auto version = versioning::cargo::parse_version(latest);
  // By Cargo's default caret reading, "1.2" admits "1.9.0" but not "2.0.0".
  if (req && version)
    return versioning::cargo::matches(*req, *version);
  // When either text fails to parse, only an identical text counts as up to date.
  return current == latest;
}

std::string new_requirement(std::string_view current, std::string_view latest) {
  auto req = versioning::cargo::parse_req(current);
  // So "=1.2.3" with latest "1.4.0" gives "=1.4.0", while "^1.2" or ">=1, <2" gives plain "1.4.0".
  if (req && req->comparators.size() == 1 &&
      req->comparators.front().op == versioning::cargo::Op::Exact)
    return "=" + std::string(latest);
  return std::string(latest);
}

namespace {

const char* table_of(DependencyKind kind) {
  // Optional, and any value outside the enum, falls back to the dependencies table.
  switch (kind) {
  case DependencyKind::Dev:
    return "dev-dependencies";
  case DependencyKind::Build:
    return "build-dependencies";
  case DependencyKind::Normal:
  case DependencyKind::Optional:
    break;
  }
  return "dependencies";
}

// A path, git or other registry's entry's version must stay that of the crate at its source.
bool has_own_source(const toml_edit::Item& entry) {
  return std::any_of(std::begin(OWN_SOURCE_KEYS), std::end(OWN_SOURCE_KEYS),
                     [&](const char* member) { return entry.get(member).has_value(); });
}

Result<> rewrite_entry(const toml_edit::Item& table, const Dependency& dep) {
  // An entry gone from the table, a table entry with its own source, or a value of another shape
  // is skipped with success; only the editor's failures are errors.
  auto entry = table.get(dep.name);
  if (!entry)
    return {};
  if (entry->is_table() && has_own_source(*entry))
    return {};
  // Dereferencing latest relies on rewrite_text passing only records that have it.
  auto requirement = new_requirement(dep.current, *dep.latest);
  // A [dependencies.foo] table gets its version set, while an inline table only has an existing
  // version replaced.
  if (entry->is_standard_table())
    return entry->set("version", requirement);
  if (entry->is_inline_table()) {
    if (auto version = entry->get("version"))
      return version->replace(requirement);
    return {};
  }
  if (entry->is_string())
    return entry->replace(requirement);
  return {};
}

} // namespace

Result<std::string> rewrite_text(std::string_view text, const DependencyList& kept) {
  auto doc = toml_edit::Document::parse(text);
  if (!doc)
    return fail(std::move(doc.error()));
  // All kept records edit one document, so the result holds every change, or none when an edit
  // fails.
  for (const auto& dep : kept) {
    if (!dep.latest)
      continue;
    // A top-level table written inline is listed like a standard one, so it is rewritten too.
    auto table = doc->root().get(table_of(dep.kind));
    if (!table || !table->is_table())
      continue;
    if (auto done = rewrite_entry(*table, dep); !done)
      return fail(std::move(done.error()));
  }
  return doc->to_string();
}

async::Task<Result<std::string>> fetch_latest(http::Client client, std::string name) {
  // The request is built by a function so each retry makes a fresh one; the client and URL live in
  // its captures.
  std::function<http::Request()> request =
      [client = std::move(client), url = http::crates_api_url() + "/api/v1/crates/" + name] {
        return http::Request{client, url, {}};
      };
  auto document = co_await http::get_json_with_retries<CratesIoResponse>(std::move(request));
  if (!document)
    co_return fail(std::move(document.error()));
  auto& newest = document->crate.max_stable_version;
  // The answer is checked before "+" is cut off, so the build metadata must fit the grammar as
  // well.
  if (auto accepted = plugin::accept_remote(plugin::RemoteGrammar::Cargo, newest); !accepted)
    co_return fail(std::move(accepted.error()));
  co_return strip_build_metadata(newest);
}

namespace {

async::Task<Result<Dependency>> look_up(http::Client client, Dependency dep, Source source) {
  // package is set only for a renamed entry; otherwise published_name falls back to the key.
  if (source.package != dep.name)
    dep.package = source.package;
  if (!source.registry) {
    // With latest equal to current and up_to_date set, has_update is false, so such an entry never
    // becomes an upgrade candidate.
    dep.latest = dep.current;
    dep.up_to_date = true;
    co_return dep;
  }
  auto latest = co_await fetch_latest(std::move(client), std::move(source.package));
  if (!latest)
    co_return fail(std::move(latest.error()));
  // up_to_date is computed before latest is moved from.
  dep.up_to_date = is_up_to_date(dep.current, *latest);
  dep.latest = std::move(*latest);
  co_return dep;
}

} // namespace

async::Task<Dependency> check_dependency(http::Client client, Dependency dep, Source source) {
  // look_up gets a copy of dep, so the listed record is still at hand to be marked failed.
  auto found = co_await look_up(std::move(client), dep, std::move(source));
  if (!found)
    co_return plugin::mark_lookup_failed(std::move(dep), found.error());
  co_return std::move(*found);
}

} // namespace cargo

namespace {

const fs::path MANIFEST = "Cargo.toml";

// Discovery walks the directory bramix runs in, so that is the top of the scanned tree.
fs::path scan_root(const fs::path& dir) {
  // If the working directory cannot be read, dir becomes the top, and the workspace search then
  // looks only at dir itself.
  std::error_code ec;
  auto cwd = fs::current_path(ec);
  return ec ? dir : cwd;
}

} // namespace

async::Task<Result<DependencyList>> CargoPlugin::list_dependencies(const fs::path& dir) const {
  // The file's text goes through list_text, the same parse that read_sources uses, so records and
  // sources line up by kind and key.
  co_return toml_manifest::list_file(dir / MANIFEST, cargo::list_text);
}

async::Task<Result<DependencyList>> CargoPlugin::check_updates(const fs::path& dir,
                                                               const Config& config) const {
  // Read beside the listing, since a record carries no source; an entry missing from it (the
  // file changed in between) is not looked up rather than looked up under the wrong name.
  auto sources = std::make_shared<const cargo::Sources>(
      cargo::without_overridden(cargo::read_sources(dir / MANIFEST), dir, scan_root(dir)));
  // Through the shared pointer every copy of the look-up reaches one map, which lives as long as
  // any copy does.
  plugin::Lookup lookup = [client = client(), sources](Dependency dep) {
    auto found = sources->find({dep.kind, dep.name});
    // An entry absent from the sources gets its key as package and no registry, so it is reported
    // up to date without a request.
    auto source = found == sources->end() ? cargo::Source{dep.name, false} : found->second;
    return cargo::look_up(client, std::move(dep), std::move(source));
  };
  // At most config.cargo_concurrency look-ups are in flight at once.
  return plugin::check_with(*this, dir, config.cargo_concurrency, std::move(lookup));
}

async::Task<Result<std::size_t>> CargoPlugin::update(const fs::path& dir,
                                                     const std::vector<std::string>& selected,
                                                     const Config& config) const {
  // The shared TOML-manifest update runs with rewrite_text as its rewrite step.
  return toml_manifest::update_file(*this, dir, dir / MANIFEST, selected, config,
                                    cargo::rewrite_text);
}

} // namespace bramix::plugins
