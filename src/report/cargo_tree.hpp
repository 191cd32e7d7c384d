#pragma once

// The Cargo dependency-tree scan for packages whose GitHub repository is archived. It runs at
// most once per process; its findings are shared through CARGO_ARCHIVED_FINDINGS.

#include "platform/async/once_cell.hpp"
#include "platform/async/task.hpp"
#include "platform/json/record.hpp"
#include "report/records.hpp"

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace bramix::report {

// Shared, not copied: every Cargo report of a run holds the one list of the scan.
using Findings = FindingList;

// The tree-wide findings, set once by the first reader and never changed afterwards.
extern async::OnceCell<Findings> CARGO_ARCHIVED_FINDINGS;

// The findings, the scan being run first when the cell is still empty.
async::Task<Findings> cargo_archived_findings();

// The findings for a plugin named `ecosystem`: those of the scan for the five letters "cargo" in
// any letter case, an empty list (at once, the cell untouched) for any other text.
async::Task<Findings> plugin_security_findings(std::string ecosystem);

// Whether `ecosystem` is "cargo" up to ASCII letter case.
bool is_cargo_ecosystem(std::string_view ecosystem);

// Runs `cargo metadata` on the working directory's tree and checks every GitHub repository of
// it; the sorted, de-duplicated finding lines. Never fails.
async::Task<Findings> build_cargo_archived_findings();

// The arguments of the scan's `cargo metadata` for the tree at `dir` (absolute): the manifest is
// named, the nearest Cargo.toml from `dir` up as cargo itself would pick it, so that cargo can
// run outside the tree.
std::vector<std::string> cargo_metadata_argv(const std::filesystem::path& dir);

// The `archived` flag of a canonical GitHub repository URL, or none when it cannot be learned.
async::Task<std::optional<bool>> github_repo_is_archived(std::string url);

// Package id to the ids of its dependencies, in listed order.
using DependencyGraph = std::map<std::string, std::vector<std::string>, std::less<>>;

// The shortest path from `roots` to every package, by one breadth-first search over `graph`:
// fewest steps, and of equally short paths the one through the earlier root and, from one
// package, the dependency listed earlier. `roots` and `graph` must outlive it.
class ShortestPaths {
public:
  ShortestPaths(const std::vector<std::string>& roots, const DependencyGraph& graph);

  // The ids from a root to `target`, both ends included; none when no root reaches it.
  std::optional<std::vector<std::string_view>> to(std::string_view target) const;

private:
  std::size_t node(std::string_view id);

  std::unordered_map<std::string_view, std::size_t> node_of_;
  std::vector<std::string_view> ids_;
  std::vector<std::size_t> parent_; // NO_PARENT for the roots and for packages not reached
  std::vector<bool> reached_;
};

// The shortest path from one of `roots` to `target` (both ends included); none when `target` is
// unreachable.
std::optional<std::vector<std::string>>
shortest_dependency_path(const std::vector<std::string>& roots, const DependencyGraph& graph,
                         std::string_view target);

// The records of `cargo metadata --format-version 1` that the scan reads.
struct CargoMetadataPackage {
  std::string id;
  std::string name;
  std::string version;
  std::optional<std::string> repository;
};

struct CargoMetadataNodeDep {
  std::string pkg;
};

struct CargoMetadataNode {
  std::string id;
  std::vector<CargoMetadataNodeDep> deps;
};

struct CargoMetadataResolve {
  std::vector<CargoMetadataNode> nodes;
};

struct CargoMetadataResponse {
  std::vector<CargoMetadataPackage> packages;
  std::vector<std::string> workspace_members;
  std::optional<CargoMetadataResolve> resolve;
};

// The finding lines of an already read metadata document, asking GitHub for each distinct
// repository one after another.
async::Task<Findings> findings_of_metadata(CargoMetadataResponse metadata);

} // namespace bramix::report

template <> struct bramix::json::Record<bramix::report::CargoMetadataPackage> {
  using T = bramix::report::CargoMetadataPackage;
  static constexpr std::string_view name = "CargoMetadataPackage";
  static constexpr bool allow_array = true;
  static constexpr bool deny_duplicates = true;
  static constexpr auto fields = std::tuple{
      json::required("id", &T::id), json::required("name", &T::name),
      json::required("version", &T::version), json::optional("repository", &T::repository)};
};

template <> struct bramix::json::Record<bramix::report::CargoMetadataNodeDep> {
  using T = bramix::report::CargoMetadataNodeDep;
  static constexpr std::string_view name = "CargoMetadataNodeDep";
  static constexpr bool allow_array = true;
  static constexpr bool deny_duplicates = true;
  static constexpr auto fields = std::tuple{json::required("pkg", &T::pkg)};
};

template <> struct bramix::json::Record<bramix::report::CargoMetadataNode> {
  using T = bramix::report::CargoMetadataNode;
  static constexpr std::string_view name = "CargoMetadataNode";
  static constexpr bool allow_array = true;
  static constexpr bool deny_duplicates = true;
  static constexpr auto fields =
      std::tuple{json::required("id", &T::id), json::defaulted("deps", &T::deps)};
};

template <> struct bramix::json::Record<bramix::report::CargoMetadataResolve> {
  using T = bramix::report::CargoMetadataResolve;
  static constexpr std::string_view name = "CargoMetadataResolve";
  static constexpr bool allow_array = true;
  static constexpr bool deny_duplicates = true;
  static constexpr auto fields = std::tuple{json::defaulted("nodes", &T::nodes)};
};

template <> struct bramix::json::Record<bramix::report::CargoMetadataResponse> {
  using T = bramix::report::CargoMetadataResponse;
  static constexpr std::string_view name = "CargoMetadataResponse";
  static constexpr bool allow_array = true;
  static constexpr bool deny_duplicates = true;
  static constexpr auto fields =
      std::tuple{json::defaulted("packages", &T::packages),
                 json::defaulted("workspace_members", &T::workspace_members),
                 json::optional("resolve", &T::resolve)};
};
