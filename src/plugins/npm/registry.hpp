#pragma once

#include "http/client.hpp"
#include "platform/async/task.hpp"
#include "platform/error.hpp"
#include "platform/json/record.hpp"

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace bramix::plugins::npm {

// (peer package name, range) pairs.
using PeerRequirements = std::vector<std::pair<std::string, std::string>>;

struct DistTags {
  std::string latest;
};

struct PeerDepMeta {
  bool optional = false;
};

// One entry of "versions"; only its peer dependencies are read.
struct NpmVersionMeta {
  // Kept in the document's order, which is the order the peer requirements take.
  PeerRequirements peer_dependencies;
  std::map<std::string, PeerDepMeta> peer_dependencies_meta;
};

// The registry's abbreviated package document, as far as it is read. Of "versions" only the
// entry of the latest version is kept; every other entry is checked against NpmVersionMeta's
// rules (so a malformed one still fails the document) and dropped.
struct NpmRegistryResponse {
  DistTags dist_tags;
  // versions[dist_tags.latest], when "versions" has that key (the last such entry).
  std::optional<NpmVersionMeta> latest_version;
};

// What one look-up gives: the `latest` dist-tag and that version's peer requirements.
struct LatestRelease {
  std::string version;
  PeerRequirements peer_requirements;
};

// The peers of one version not marked optional, in the version's own order.
PeerRequirements required_peers(const NpmVersionMeta& meta);

// Decodes a registry document; the error names the record that failed.
Result<NpmRegistryResponse> decode_registry_response(json::Padded body);
Result<NpmRegistryResponse> decode_registry_response(std::string_view body);

// The latest release of `name` from the registry's abbreviated document (path "/" + name, not
// percent-encoded), fetched with retries. Any failure of the fetch is the error.
async::Task<Result<LatestRelease>> fetch_latest(http::Client client, std::string name);

} // namespace bramix::plugins::npm
