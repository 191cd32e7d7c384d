#include "plugins/npm/registry.hpp"

#include "http/fetch.hpp"
#include "http/services.hpp"
#include "platform/json/record.hpp"
#include "plugin/remote_text.hpp"

#include <tuple>

namespace bramix::json {

using plugins::npm::DistTags;
using plugins::npm::NpmRegistryResponse;
using plugins::npm::NpmVersionMeta;
using plugins::npm::PeerDepMeta;

template <> struct Record<NpmRegistryResponse> {
  static constexpr std::string_view name = "NpmRegistryResponse";
  static constexpr auto fields = std::tuple{required("dist-tags", &NpmRegistryResponse::dist_tags),
                                            defaulted("versions", &NpmRegistryResponse::versions)};
};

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

Result<NpmRegistryResponse> decode_registry_response(std::string_view body) {
  return json::decode<NpmRegistryResponse>(body);
}

async::Task<Result<LatestRelease>> fetch_latest(http::Client client, std::string name) {
  std::function<http::Request()> request = [client, url = http::npm_registry_url() + "/" + name] {
    return http::Request{client, url, {{"Accept", ABBREVIATED_DOCUMENT}}};
  };
  auto document = co_await http::get_json_with_retries<NpmRegistryResponse>(request);
  if (!document)
    co_return fail(std::move(document.error()));
  if (auto accepted = plugin::accept_remote(plugin::RemoteGrammar::Npm, document->dist_tags.latest);
      !accepted)
    co_return fail(std::move(accepted.error()));
  LatestRelease release;
  release.version = std::move(document->dist_tags.latest);
  if (auto entry = document->versions.find(release.version); entry != document->versions.end())
    release.peer_requirements = required_peers(entry->second);
  co_return release;
}

} // namespace bramix::plugins::npm
