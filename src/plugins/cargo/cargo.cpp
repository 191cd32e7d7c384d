#include "plugins/cargo/cargo.hpp"

#include "http/fetch.hpp"
#include "http/services.hpp"
#include "platform/fs.hpp"
#include "platform/json/record.hpp"
#include "platform/toml_edit/document.hpp"
#include "platform/versioning/cargo.hpp"
#include "plugin/common.hpp"
#include "plugin/remote_text.hpp"
#include "plugins/shared/toml_manifest.hpp"

#include <fmt/format.h>
#include <toml++/toml.h>

#include <algorithm>
#include <functional>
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
constexpr Table TABLES[] = {{"dependencies", DependencyKind::Normal},
                            {"dev-dependencies", DependencyKind::Dev},
                            {"build-dependencies", DependencyKind::Build}};

} // namespace

Result<DependencyList> list_text(std::string_view text) {
  auto doc = toml_manifest::parse(text);
  if (!doc)
    return fail(doc.error());
  DependencyList out;
  for (const auto& table : TABLES) {
    const auto* deps = doc->get_as<toml::table>(table.key);
    if (!deps)
      continue;
    std::vector<std::pair<std::string, std::string>> entries;
    for (const auto& [key, value] : *deps) {
      if (const auto* text_value = value.as_string())
        entries.emplace_back(std::string(key.str()), text_value->get());
      else if (const auto* entry = value.as_table())
        if (const auto* version = entry->get_as<std::string>("version"))
          entries.emplace_back(std::string(key.str()), version->get());
    }
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [name, current] : entries)
      out.push_back(listed_dependency(std::move(name), std::move(current), table.kind));
  }
  return out;
}

std::string strip_build_metadata(std::string_view version) {
  return std::string(version.substr(0, version.find('+')));
}

bool is_up_to_date(std::string_view current, std::string_view latest) {
  auto req = versioning::cargo::parse_req(current);
  auto version = versioning::cargo::parse_version(latest);
  if (req && version)
    return versioning::cargo::matches(*req, *version);
  return current == latest;
}

namespace {

const char* table_of(DependencyKind kind) {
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

Result<> rewrite_entry(const toml_edit::Item& table, const Dependency& dep) {
  auto entry = table.get(dep.name);
  if (!entry)
    return {};
  if (entry->is_standard_table())
    return entry->set("version", *dep.latest);
  if (entry->is_inline_table()) {
    if (auto version = entry->get("version"))
      return version->replace(*dep.latest);
    return {};
  }
  if (entry->is_string())
    return entry->replace(*dep.latest);
  return {};
}

} // namespace

Result<std::string> rewrite_text(std::string_view text, const DependencyList& kept) {
  auto doc = toml_edit::Document::parse(text);
  if (!doc)
    return fail(std::move(doc.error()));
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
  std::function<http::Request()> request =
      [client = std::move(client), url = http::crates_api_url() + "/api/v1/crates/" + name] {
        return http::Request{client, url, {}};
      };
  auto document = co_await http::get_json_with_retries<CratesIoResponse>(std::move(request));
  if (!document)
    co_return fail(std::move(document.error()));
  auto& newest = document->crate.max_stable_version;
  if (auto accepted = plugin::accept_remote(plugin::RemoteGrammar::Cargo, newest); !accepted)
    co_return fail(std::move(accepted.error()));
  co_return strip_build_metadata(newest);
}

namespace {

async::Task<Result<Dependency>> look_up(http::Client client, Dependency dep) {
  auto latest = co_await fetch_latest(std::move(client), dep.name);
  if (!latest)
    co_return fail(std::move(latest.error()));
  dep.up_to_date = is_up_to_date(dep.current, *latest);
  dep.latest = std::move(*latest);
  co_return dep;
}

} // namespace

async::Task<Dependency> check_dependency(http::Client client, Dependency dep) {
  auto found = co_await look_up(std::move(client), dep);
  if (!found)
    co_return plugin::mark_lookup_failed(std::move(dep), found.error());
  co_return std::move(*found);
}

} // namespace cargo

namespace {

const fs::path MANIFEST = "Cargo.toml";

} // namespace

async::Task<Result<DependencyList>> CargoPlugin::list_dependencies(const fs::path& dir) const {
  co_return toml_manifest::list_file(dir / MANIFEST, cargo::list_text);
}

async::Task<Result<DependencyList>> CargoPlugin::check_updates(const fs::path& dir,
                                                               const Config& config) const {
  plugin::Lookup lookup = [client = client()](Dependency dep) {
    return cargo::look_up(client, std::move(dep));
  };
  return plugin::check_with(*this, dir, config.cargo_concurrency, std::move(lookup));
}

async::Task<Result<std::size_t>> CargoPlugin::update(const fs::path& dir,
                                                     const std::vector<std::string>& selected,
                                                     const Config& config) const {
  return toml_manifest::update_file(*this, dir, dir / MANIFEST, selected, config,
                                    cargo::rewrite_text);
}

} // namespace bramix::plugins
