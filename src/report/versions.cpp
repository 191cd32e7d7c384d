#include "report/versions.hpp"

#include "http/fetch.hpp"
#include "http/pypi.hpp"
#include "http/services.hpp"
#include "platform/text.hpp"

#include <algorithm>
#include <functional>
#include <set>
#include <utility>

namespace bramix::json::detail {

Problem Decoder<nlohmann::json>::run(value& v, nlohmann::json& out) {
  simdjson::ondemand::json_type type;
  if (auto code = v.type().get(type); code != simdjson::SUCCESS)
    return syntax(code);
  std::string_view raw;
  simdjson::error_code code = simdjson::SUCCESS;
  if (type == simdjson::ondemand::json_type::object) {
    simdjson::ondemand::object object;
    code = v.get_object().get(object);
    if (code == simdjson::SUCCESS)
      code = object.raw_json().get(raw);
  } else if (type == simdjson::ondemand::json_type::array) {
    simdjson::ondemand::array array;
    code = v.get_array().get(array);
    if (code == simdjson::SUCCESS)
      code = array.raw_json().get(raw);
  } else {
    raw = v.raw_json_token();
  }
  if (code != simdjson::SUCCESS)
    return syntax(code);
  out = nlohmann::json::parse(raw, nullptr, false);
  if (out.is_discarded())
    return "invalid JSON value";
  return {};
}

} // namespace bramix::json::detail

namespace bramix::report {

namespace {

constexpr const char* NPM_ACCEPT = "application/vnd.npm.install-v1+json";
constexpr const char* NO_CHANGES_NOTE = "No transitive dependency changes detected.";

// The package document as the analysis decodes it: the same members and rules as
// NpmPackageResponse, with `versions` filtered while it is read.
struct RepositoryText {
  std::optional<std::string> text;
};
struct SelectedVersions {
  std::map<std::string, DependencyMap> kept;
};
struct DigestDocument {
  RepositoryText repository;
  std::optional<std::string> homepage;
  SelectedVersions versions;
};

// The versions whose dependencies the decoding in progress keeps. Decoding is synchronous and
// runs on one thread, so the list is set for exactly one decode.
thread_local const std::vector<std::string>* WANTED_VERSIONS = nullptr;

} // namespace

} // namespace bramix::report

template <> struct bramix::json::detail::Decoder<bramix::report::RepositoryText> {
  static std::string expected() { return "any valid JSON value"; }
  static Problem run(value& v, bramix::report::RepositoryText& out) {
    nlohmann::json tree;
    if (Problem p = decode_value(v, tree); !p.empty())
      return p;
    out.text = bramix::report::parse_npm_repo(tree);
    return {};
  }
};

template <> struct bramix::json::detail::Decoder<bramix::report::SelectedVersions> {
  static std::string expected() { return "a map"; }
  static Problem run(value& v, bramix::report::SelectedVersions& out) {
    const std::vector<std::string>* wanted = bramix::report::WANTED_VERSIONS;
    return for_each_member(v, expected(), [&](std::string_view key, value& item) -> Problem {
      // Every entry is decoded, since one malformed version makes the whole document invalid;
      // only the wanted ones are kept.
      bramix::report::NpmVersionData data;
      if (Problem p = decode_value(item, data); !p.empty())
        return p;
      if (wanted != nullptr && std::find(wanted->begin(), wanted->end(), key) != wanted->end())
        out.kept.insert_or_assign(
            std::string(key),
            bramix::report::DependencyMap(data.dependencies.begin(), data.dependencies.end()));
      return {};
    });
  }
};

template <> struct bramix::json::Record<bramix::report::DigestDocument> {
  static constexpr std::string_view name = "NpmPackageResponse";
  static constexpr bool allow_array = true;
  static constexpr bool deny_duplicates = true;
  static constexpr auto fields =
      std::tuple{json::defaulted("repository", &bramix::report::DigestDocument::repository),
                 json::optional("homepage", &bramix::report::DigestDocument::homepage),
                 json::defaulted("versions", &bramix::report::DigestDocument::versions)};
};

namespace bramix::report {

std::optional<std::string> parse_npm_repo(const nlohmann::json& repository) {
  if (repository.is_string())
    return repository.get<std::string>();
  if (repository.is_object()) {
    auto url = repository.find("url");
    if (url != repository.end() && url->is_string())
      return url->get<std::string>();
  }
  return std::nullopt;
}

Result<NpmPackageDigest> decode_npm_digest(json::Padded document,
                                           const std::vector<std::string>& wanted) {
  WANTED_VERSIONS = &wanted;
  Result<DigestDocument> decoded = json::decode<DigestDocument>(document);
  WANTED_VERSIONS = nullptr;
  if (!decoded)
    return std::unexpected(std::move(decoded.error()));
  return NpmPackageDigest{std::move(decoded->repository.text), std::move(decoded->homepage),
                          std::move(decoded->versions.kept)};
}

async::Task<std::optional<NpmPackageDigest>> fetch_npm_digest(std::string name,
                                                              std::vector<std::string> wanted) {
  Result<http::Client> client = http::default_client();
  if (!client)
    co_return std::nullopt;
  std::function<http::Request()> make = [client = std::move(*client),
                                         url = http::npm_registry_url() + "/" + name] {
    return http::Request{client, url, {{"Accept", NPM_ACCEPT}}};
  };
  std::uint64_t transfer = 0;
  Result<http::Body> body = co_await http::detail::fetch_json_body(std::move(make), transfer);
  if (!body)
    co_return std::nullopt;
  http::Body::Flat flat = body->flat();
  if (flat.data == nullptr)
    co_return std::nullopt;
  Result<NpmPackageDigest> digest =
      decode_npm_digest(json::Padded{flat.data, flat.size, flat.padded_size}, wanted);
  if (!digest)
    co_return std::nullopt;
  co_return std::move(*digest);
}

async::Task<DependencyMap> npm_version_dependencies(std::string name, std::string version) {
  std::vector<std::string> wanted{version};
  std::optional<NpmPackageDigest> digest = co_await fetch_npm_digest(std::move(name), wanted);
  if (!digest)
    co_return DependencyMap{};
  auto entry = digest->versions.find(version);
  co_return entry == digest->versions.end() ? DependencyMap{} : std::move(entry->second);
}

async::Task<DependencyMap> cargo_version_dependencies(std::string name, std::string version) {
  Result<http::Client> client = http::default_client();
  if (!client)
    co_return DependencyMap{};
  std::function<http::Request()> make = [client = std::move(*client),
                                         url = http::crates_api_url() + "/api/v1/crates/" + name +
                                               "/" + version + "/dependencies"] {
    return http::Request{client, url, {}};
  };
  Result<CargoDepsResponse> deps =
      co_await http::get_json_with_retries<CargoDepsResponse>(std::move(make));
  DependencyMap map;
  if (deps)
    for (CargoVersionDependency& dep : deps->dependencies)
      map.insert_or_assign(std::move(dep.crate_id), std::move(dep.req));
  co_return map;
}

async::Task<DependencyMap> pypi_version_dependencies(std::string name, std::string version) {
  Result<http::Client> client = http::default_client();
  if (!client)
    co_return DependencyMap{};
  std::function<http::Request()> make = [client = std::move(*client),
                                         url = http::pypi_release_url(name, version)] {
    return http::Request{client, url, {}};
  };
  Result<PypiVersionResponse> release =
      co_await http::get_json_with_retries<PypiVersionResponse>(std::move(make));
  if (!release || !release->info.requires_dist)
    co_return DependencyMap{};
  co_return parse_requires_dist(std::move(*release->info.requires_dist));
}

DependencyMap parse_requires_dist(std::vector<std::string> lines) {
  DependencyMap map;
  for (const std::string& line : lines) {
    std::string_view spec = text::trim(std::string_view(line).substr(0, line.find(';')));
    if (spec.empty())
      continue;
    std::size_t op = spec.find_first_of("<>=!~");
    std::string_view head = spec.substr(0, op);
    std::string requirement = "*";
    if (op != std::string_view::npos) {
      std::string_view tail = text::trim(spec.substr(op));
      // "name (>=1.0)": the parentheses wrap the specifier, they belong to neither part.
      if (text::trim(head).ends_with('(') && tail.ends_with(')'))
        tail = text::trim(tail.substr(0, tail.size() - 1));
      requirement = std::string(tail);
    }
    std::string_view name = text::trim(head.substr(0, head.find_first_of("[(")));
    if (name.empty())
      continue;
    map.insert_or_assign(std::string(name), std::move(requirement));
  }
  return map;
}

SupplyChainDelta diff_dependency_maps(const DependencyMap& old_map, const DependencyMap& new_map) {
  std::set<std::string> names;
  for (const auto& [name, req] : old_map)
    names.insert(name);
  for (const auto& [name, req] : new_map)
    names.insert(name);
  SupplyChainDelta delta;
  for (const std::string& name : names) {
    auto before = old_map.find(name);
    auto after = new_map.find(name);
    if (before == old_map.end())
      delta.added.push_back(name + "@" + after->second);
    else if (after == new_map.end())
      delta.removed.push_back(name + "@" + before->second);
    else if (before->second != after->second)
      delta.changed.push_back(name + ": " + before->second + " -> " + after->second);
  }
  if (delta.added.empty() && delta.removed.empty() && delta.changed.empty())
    delta.note = NO_CHANGES_NOTE;
  return delta;
}

} // namespace bramix::report
