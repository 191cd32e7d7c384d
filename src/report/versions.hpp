#pragma once

// The dependency declarations of one release of a package, from its registry, and the delta
// between two releases. A release whose declarations cannot be read gives no map at all, so a
// failed look-up is never mistaken for a release without dependencies.

#include "platform/async/task.hpp"
#include "platform/json/record.hpp"
#include "report/records.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bramix::report {

// Dependency name to requirement text; names compared exactly. Registry documents may declare a
// million dependencies for one release, so the texts live in one buffer and an index sorted by
// name points into it: about 12 bytes per entry beside the texts themselves.
class DependencyMap {
  struct Slot {
    std::uint32_t offset; // of the name in `text_`; the requirement follows it
    std::uint32_t name_size;
    std::uint32_t requirement_size;
  };

public:
  struct Entry {
    std::string_view name;
    std::string_view requirement;
  };

  // Collects entries in any order; a name given again replaces the earlier requirement.
  class Builder {
  public:
    void add(std::string_view name, std::string_view requirement);
    DependencyMap build() &&;

  private:
    std::string text_;
    std::vector<Slot> index_;
  };

  DependencyMap() = default;
  DependencyMap(std::initializer_list<std::pair<std::string_view, std::string_view>> entries);

  std::size_t size() const { return index_.size(); }
  bool empty() const { return index_.empty(); }
  // The i-th entry in ascending byte-wise order of names.
  Entry at(std::size_t i) const;
  bool operator==(const DependencyMap& other) const;

private:
  std::string text_;
  std::vector<Slot> index_;
};

struct CargoVersionDependency {
  std::string crate_id;
  std::string req;
};

struct CargoDepsResponse {
  std::vector<CargoVersionDependency> dependencies;
};

struct PypiVersionInfo {
  std::optional<std::vector<std::string>> requires_dist; // absent or null: no lines
};

struct PypiVersionResponse {
  PypiVersionInfo info;
};

struct NpmVersionData {
  std::map<std::string, std::string> dependencies;
};

// A project's source repository text and its homepage, as its registry states them.
struct NpmProjectLinks {
  std::optional<std::string> repository; // `parse_npm_repo` of `repository`
  std::optional<std::string> homepage;
};

// The npm package document in full. The analysis reads it through `NpmPackageDigest` instead,
// which checks the same rules but keeps only what it needs.
struct NpmPackageResponse {
  nlohmann::json repository; // any value; absent reads as null
  std::optional<std::string> homepage;
  std::map<std::string, NpmVersionData> versions;
};

// What the analysis needs of one npm package document: the project's links and the dependencies
// of the versions asked for (those the document has).
struct NpmPackageDigest {
  // Each from the top level, else from the entry of the version the links are read from (the
  // public registry's abbreviated document holds them only there, if at all).
  NpmProjectLinks links;
  std::map<std::string, DependencyMap> versions;
};

// Which versions of a package document to keep, and from which entry to read the links.
struct NpmDigestRequest {
  std::vector<std::string> wanted;
  std::string links_from;
};

// The package document `/{name}` read once, keeping the dependencies of the wanted versions only;
// none when it cannot be fetched or is not a valid `NpmPackageResponse`.
async::Task<std::optional<NpmPackageDigest>> fetch_npm_digest(std::string name,
                                                              NpmDigestRequest request);

// Decodes a package document (with `padded` bytes readable past its end) as `fetch_npm_digest`.
Result<NpmPackageDigest> decode_npm_digest(json::Padded document, const NpmDigestRequest& request);

// The links of the version document `/{name}/{version}` (the package's manifest of that release);
// none when it cannot be fetched or read.
async::Task<std::optional<NpmProjectLinks>> fetch_npm_version_links(std::string name,
                                                                    std::string version);

// The repository text of an npm `repository` value: a string, or an object's string `url`.
std::optional<std::string> parse_npm_repo(const nlohmann::json& repository);

// The release's declared dependencies; none when they cannot be read (a failed request, an
// invalid document, or a version the registry has not published).
async::Task<std::optional<DependencyMap>> cargo_version_dependencies(std::string name,
                                                                     std::string version);
async::Task<std::optional<DependencyMap>> npm_version_dependencies(std::string name,
                                                                   std::string version);
async::Task<std::optional<DependencyMap>> pypi_version_dependencies(std::string name,
                                                                    std::string version);

// The note of a comparison that could not be made because `version` of `name` could not be read.
std::string unreadable_versions_note(std::string_view name, std::string_view version);

// Requirement lines ("name[extras] (specifier); marker") as a map; markers are dropped, a
// parenthesised specifier is unwrapped, a line without specifier requires "*".
DependencyMap parse_requires_dist(std::vector<std::string> lines);

// Added, removed and changed entries from `old_map` to `new_map`, each in byte-wise name order;
// the note "No transitive dependency changes detected." when there are none.
SupplyChainDelta diff_dependency_maps(const DependencyMap& old_map, const DependencyMap& new_map);

} // namespace bramix::report

template <> struct bramix::json::Record<bramix::report::CargoVersionDependency> {
  static constexpr std::string_view name = "CargoVersionDependency";
  static constexpr bool allow_array = true;
  static constexpr auto fields =
      std::tuple{json::required("crate_id", &bramix::report::CargoVersionDependency::crate_id),
                 json::required("req", &bramix::report::CargoVersionDependency::req)};
};

template <> struct bramix::json::Record<bramix::report::CargoDepsResponse> {
  static constexpr std::string_view name = "CargoDepsResponse";
  static constexpr bool allow_array = true;
  static constexpr auto fields =
      std::tuple{json::required("dependencies", &bramix::report::CargoDepsResponse::dependencies)};
};

template <> struct bramix::json::Record<bramix::report::PypiVersionInfo> {
  static constexpr std::string_view name = "PypiVersionInfo";
  static constexpr bool allow_array = true;
  static constexpr auto fields =
      std::tuple{json::optional("requires_dist", &bramix::report::PypiVersionInfo::requires_dist)};
};

template <> struct bramix::json::Record<bramix::report::PypiVersionResponse> {
  static constexpr std::string_view name = "PypiVersionResponse";
  static constexpr bool allow_array = true;
  static constexpr auto fields =
      std::tuple{json::required("info", &bramix::report::PypiVersionResponse::info)};
};

// Any JSON value, as a generic tree (only small values such as npm's `repository` are read so).
template <> struct bramix::json::detail::Decoder<nlohmann::json> {
  static std::string expected() { return "any valid JSON value"; }
  static Problem run(value& v, nlohmann::json& out);
};

template <> struct bramix::json::Record<bramix::report::NpmPackageResponse> {
  static constexpr std::string_view name = "NpmPackageResponse";
  static constexpr bool allow_array = true;
  static constexpr bool deny_duplicates = true;
  static constexpr auto fields =
      std::tuple{json::defaulted("repository", &bramix::report::NpmPackageResponse::repository),
                 json::optional("homepage", &bramix::report::NpmPackageResponse::homepage),
                 json::defaulted("versions", &bramix::report::NpmPackageResponse::versions)};
};

template <> struct bramix::json::Record<bramix::report::NpmVersionData> {
  static constexpr std::string_view name = "NpmVersionData";
  static constexpr bool allow_array = true;
  static constexpr bool deny_duplicates = true;
  static constexpr auto fields =
      std::tuple{json::defaulted("dependencies", &bramix::report::NpmVersionData::dependencies)};
};
