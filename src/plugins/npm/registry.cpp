#include "plugins/npm/registry.hpp"

#include "http/fetch.hpp"
#include "http/services.hpp"
#include "platform/json/record.hpp"
#include "plugin/remote_text.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <tuple>

namespace bramix::json {

using plugins::npm::DistTags;
using plugins::npm::NpmVersionMeta;
using plugins::npm::PeerDepMeta;

template <> struct Record<DistTags> {
  static constexpr std::string_view name = "DistTags";
  static constexpr auto fields = std::tuple{required("latest", &DistTags::latest)};
};

template <> struct Record<NpmVersionMeta> {
  static constexpr std::string_view name = "NpmVersionMeta";
  static constexpr auto fields =
      std::tuple{defaulted("peerDependencies", &NpmVersionMeta::peer_dependencies),
                 defaulted("peerDependenciesMeta", &NpmVersionMeta::peer_dependencies_meta)};
};

template <> struct Record<PeerDepMeta> {
  static constexpr std::string_view name = "PeerDepMeta";
  static constexpr auto fields = std::tuple{defaulted("optional", &PeerDepMeta::optional)};
};

} // namespace bramix::json

namespace bramix::plugins::npm {

// Asks the registry for the abbreviated document, which leaves out everything but what installs
// need: a fraction of the full document's size.
constexpr const char* ABBREVIATED_DOCUMENT = "application/vnd.npm.install-v1+json";

namespace {

using json::detail::Problem;
using json::detail::value;

// How "versions" is read: only the entry of the latest version kept (the latest known when
// "versions" is read), or every entry, for the rare document whose last "dist-tags" comes after.
enum class Keep : std::uint8_t { Latest, All };

struct Decoding {
  NpmRegistryResponse* out = nullptr;
  Keep keep = Keep::Latest;
  bool tags_seen = false;
  bool versions_seen = false;
  // Keep::Latest: the latest by which the kept entry was chosen, none when it was not known.
  std::optional<std::string> chosen_by;
  // Keep::All: every entry of the last "versions".
  std::map<std::string, NpmVersionMeta> all;

  // Whether the entry kept was chosen by another latest than the document's.
  bool stale() const {
    return keep == Keep::Latest && versions_seen && chosen_by != out->dist_tags.latest;
  }
};

Problem read_versions(value& v, Decoding& d) {
  d.versions_seen = true;
  if (d.keep == Keep::All)
    return json::detail::decode_value(v, d.all);
  d.out->latest_version.reset();
  d.chosen_by.reset();
  if (d.tags_seen)
    d.chosen_by = d.out->dist_tags.latest;
  return json::detail::for_each_member(v, "a map", [&d](std::string_view key, value& entry) {
    if (!d.chosen_by || key != *d.chosen_by)
      return json::detail::check_value<NpmVersionMeta>(entry);
    NpmVersionMeta meta;
    Problem problem = json::detail::decode_value(entry, meta);
    d.out->latest_version = std::move(meta);
    return problem;
  });
}

// The members as a record with a required "dist-tags" and a defaulted "versions" reads them:
// other keys skipped, a later member of the same key taking the place of an earlier one.
Problem read_document(value& v, void* context) {
  auto& d = *static_cast<Decoding*>(context);
  Problem problem = json::detail::for_each_member(
      v, "struct NpmRegistryResponse", [&d](std::string_view key, value& item) -> Problem {
        if (key == "dist-tags") {
          d.tags_seen = true;
          return json::detail::decode_value(item, d.out->dist_tags);
        }
        if (key == "versions")
          return read_versions(item, d);
        return {};
      });
  if (problem.empty() && !d.tags_seen)
    problem = "missing field `dist-tags`";
  return problem;
}

Problem decode_once(json::Padded body, Keep keep, NpmRegistryResponse& out) {
  out = {};
  Decoding d;
  d.out = &out;
  d.keep = keep;
  Problem problem =
      json::detail::with_document(body, "struct NpmRegistryResponse", read_document, &d);
  if (!problem.empty() || d.keep == Keep::Latest)
    return d.stale() && problem.empty() ? decode_once(body, Keep::All, out) : problem;
  if (auto entry = d.all.find(out.dist_tags.latest); entry != d.all.end())
    out.latest_version = std::move(entry->second);
  return {};
}

} // namespace

Result<NpmRegistryResponse> decode_registry_response(json::Padded body) {
  NpmRegistryResponse out;
  if (Problem problem = decode_once(body, Keep::Latest, out); !problem.empty())
    return fail(std::move(problem));
  return out;
}

Result<NpmRegistryResponse> decode_registry_response(std::string_view body) {
  return decode_registry_response(json::Padded{body.data(), body.size(), body.size()});
}

async::Task<Result<LatestRelease>> fetch_latest(http::Client client, std::string name) {
  std::function<http::Request()> request = [client, url = http::npm_registry_url() + "/" + name] {
    return http::Request{client, url, {{"Accept", ABBREVIATED_DOCUMENT}}};
  };
  http::Decode<NpmRegistryResponse> decode = decode_registry_response;
  auto document = co_await http::get_json_with_retries<NpmRegistryResponse>(request, decode);
  if (!document)
    co_return fail(std::move(document.error()));
  if (auto accepted = plugin::accept_remote(plugin::RemoteGrammar::Npm, document->dist_tags.latest);
      !accepted)
    co_return fail(std::move(accepted.error()));
  LatestRelease release;
  release.version = std::move(document->dist_tags.latest);
  if (document->latest_version)
    release.peer_requirements = required_peers(*document->latest_version);
  co_return release;
}

} // namespace bramix::plugins::npm
