/*
 * Scans the working directory's Cargo tree for crates whose GitHub repository is archived and
 * keeps the sorted finding lines in CARGO_ARCHIVED_FINDINGS, so the scan runs once per process.
 * build_cargo_archived_findings runs `cargo metadata` from "/" with the manifest named, decodes
 * its JSON and passes it to findings_of_metadata. That function indexes packages by id, builds the
 * resolve graph and asks GitHub once per distinct repository URL whether it is archived.
 * ShortestPaths runs one breadth-first search from the workspace members so each finding shows how
 * its crate is reached, shortened by path_names. A failure to run or parse cargo yields a single
 * fixed line instead.
 */
#include "report/cargo_tree.hpp"

#include "http/github.hpp"
#include "platform/async/process.hpp"
#include "report/github_refs.hpp"
#include "report/web_hosts.hpp"

#include <algorithm>
#include <functional>
#include <system_error>
#include <utility>

namespace bramix::report {

async::OnceCell<Findings> CARGO_ARCHIVED_FINDINGS;

namespace {

// The single finding when the directory cannot be read or cargo does not succeed.
constexpr const char* CANNOT_EVALUATE =
    "Could not evaluate full Cargo dependency tree maintenance status.";
// The single finding when cargo's output is not a readable metadata document.
constexpr const char* CANNOT_PARSE =
    "Could not parse Cargo metadata for full dependency tree analysis.";

using PackageIndex = std::map<std::string, CargoMetadataPackage, std::less<>>;

// Names kept at each end of a long path: deep trees give findings of bounded length.
constexpr std::size_t PATH_ENDS = 16;

// The largest size_t, which no node index reaches, marks roots and unreached packages.
constexpr std::size_t NO_PARENT = static_cast<std::size_t>(-1);

// The path's package names joined by " -> ", "unknown" for an id without a package; a path of
// more than twice PATH_ENDS packages shows only its first and last PATH_ENDS names.
std::string path_names(const std::vector<std::string_view>& path, const PackageIndex& index) {
  std::string joined;
  const std::size_t n = path.size();
  for (std::size_t i = 0; i < n; ++i) {
    // With 40 names, names 0–15 are written, then " -> … -> ", and i jumps to 24 so names 24–39
    // follow; exactly 32 names are shown in full.
    if (i == PATH_ENDS && n > 2 * PATH_ENDS) {
      joined += " -> … -> ";
      i = n - PATH_ENDS;
    } else if (i > 0) {
      joined += " -> ";
    }
    auto entry = index.find(path[i]);
    joined += entry == index.end() ? "unknown" : entry->second.name;
  }
  return joined;
}

} // namespace

bool is_cargo_ecosystem(std::string_view ecosystem) {
  constexpr std::string_view CARGO = "cargo";
  // The length is checked first, so "cargos" fails before any letter is compared.
  if (ecosystem.size() != CARGO.size())
    return false;
  for (std::size_t i = 0; i < CARGO.size(); ++i) {
    char c = ecosystem[i];
    // Only ASCII A–Z are lowered, so "Cargo" and "CARGO" match.
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
    if (c != CARGO[i])
      return false;
  }
  return true;
}

async::Task<Findings> cargo_archived_findings() {
  // The builder runs only when the cell is empty; otherwise the stored findings are returned.
  std::function<async::Task<Findings>()> init = [] { return build_cargo_archived_findings(); };
  const Findings* stored = co_await CARGO_ARCHIVED_FINDINGS.get_or_init(std::move(init));
  co_return *stored;
}

async::Task<Findings> plugin_security_findings(std::string ecosystem) {
  if (!is_cargo_ecosystem(ecosystem))
    co_return Findings{};
  co_return co_await cargo_archived_findings();
}

std::vector<std::string> cargo_metadata_argv(const std::filesystem::path& dir) {
  std::filesystem::path manifest = dir / "Cargo.toml";
  // Walks from `dir` to the filesystem root; e.g. a `dir` of /w/crates/a with a manifest only at
  // /w names /w/Cargo.toml.
  for (std::filesystem::path at = dir;; at = at.parent_path()) {
    std::error_code error;
    // An error from exists counts as no manifest at that level.
    if (std::filesystem::exists(at / "Cargo.toml", error)) {
      manifest = at / "Cargo.toml";
      break;
    }
    // The root is its own parent, which ends the walk; with no manifest found, `dir`/Cargo.toml is
    // named and cargo then fails on it.
    if (at == at.parent_path())
      break;
  }
  // With --locked, cargo fails rather than update the lock file, which here gives CANNOT_EVALUATE.
  return {"cargo",    "metadata",        "--format-version", "1",
          "--locked", "--manifest-path", manifest.string()};
}

async::Task<Findings> build_cargo_archived_findings() {
  std::error_code error;
  std::filesystem::path dir = std::filesystem::current_path(error);
  if (error)
    co_return Findings{CANNOT_EVALUATE};
  // Cargo reads configuration from its working directory upwards, and rustup picks the toolchain
  // there: run from "/", no file of the scanned tree can name a program for cargo to run. The
  // user's own configuration under CARGO_HOME still applies.
  Result<async::ProcessOutput> run =
      co_await async::run_process(cargo_metadata_argv(dir), std::filesystem::path("/"));
  // A cargo stopped at the deadline or the output cap counts as one that did not succeed.
  if (!run || run->stopped || run->exit_code != 0)
    co_return Findings{CANNOT_EVALUATE};
  Result<CargoMetadataResponse> metadata = json::decode<CargoMetadataResponse>(run->out);
  if (!metadata)
    co_return Findings{CANNOT_PARSE};
  run->out = {}; // the output can be large and is no longer needed
  co_return co_await findings_of_metadata(std::move(*metadata));
}

async::Task<Findings> findings_of_metadata(CargoMetadataResponse metadata) {
  PackageIndex index;
  // The id is copied before the package, id included, is moved; for a repeated id the last package
  // wins.
  for (CargoMetadataPackage& package : metadata.packages) {
    std::string id = package.id;
    index.insert_or_assign(std::move(id), std::move(package));
  }
  DependencyGraph graph;
  // Without a resolve section the graph is empty and only the roots themselves are reachable.
  if (metadata.resolve)
    for (CargoMetadataNode& node : metadata.resolve->nodes) {
      std::vector<std::string> deps;
      for (CargoMetadataNodeDep& dep : node.deps)
        deps.push_back(std::move(dep.pkg));
      graph.insert_or_assign(std::move(node.id), std::move(deps));
    }
  std::vector<std::string> roots = std::move(metadata.workspace_members);
  // With no workspace members, every package is a root, so each found crate has a one-name path.
  if (roots.empty())
    for (const auto& [id, package] : index)
      roots.push_back(id);

  const ShortestPaths paths(roots, graph);
  std::map<std::string, bool> archived_by_url;
  std::vector<std::string> findings;
  for (const auto& [id, package] : index) {
    if (!package.repository)
      continue;
    std::optional<std::string> url = normalize_repo_url(*package.repository);
    if (!url || !url->starts_with(web::GITHUB_PREFIX))
      continue;
    // Crates sharing a repository cause a single request.
    auto cached = archived_by_url.find(*url);
    if (cached == archived_by_url.end()) {
      std::optional<bool> archived = co_await github_repo_is_archived(*url);
      // An answer that cannot be learned counts as not archived, gives no finding and is not asked
      // again in this scan.
      cached = archived_by_url.emplace(*url, archived.value_or(false)).first;
    }
    if (!cached->second)
      continue;
    // No path when no root reaches the package.
    if (auto path = paths.to(id))
      findings.push_back("Archived crate detected: " + package.name + " " + package.version +
                         " via " + path_names(*path, index));
    else
      findings.push_back("Archived crate detected: " + package.name + " " + package.version +
                         " (path unavailable)");
  }
  std::sort(findings.begin(), findings.end());
  // After sorting, identical lines are adjacent, so unique removes, e.g., two ids with the same
  // name, version and path text.
  findings.erase(std::unique(findings.begin(), findings.end()), findings.end());
  co_return Findings(std::move(findings));
}

async::Task<std::optional<bool>> github_repo_is_archived(std::string url) {
  // A URL not under GITHUB_PREFIX or without GitHub's owner and repository names is never
  // requested.
  std::optional<std::pair<std::string, std::string>> names = github_repo_owner_name(url);
  if (!names)
    co_return std::nullopt;
  auto [owner, repo] = std::move(*names);
  std::function<async::Task<std::optional<bool>>()> ask =
      [owner, repo]() -> async::Task<std::optional<bool>> {
    Result<http::Client> client = http::github_client();
    if (!client)
      co_return std::nullopt;
    Result<http::GithubRepoResponse> document = co_await http::fetch_repo(*client, owner, repo);
    if (!document)
      co_return std::nullopt;
    co_return document->archived;
  };
  // Memoized per owner and repository across the run, so `ask` runs only on a miss.
  co_return co_await memoized_archived(std::move(owner), std::move(repo), std::move(ask));
}

ShortestPaths::ShortestPaths(const std::vector<std::string>& roots, const DependencyGraph& graph) {
  // Roots are queued in list order, each as often as it is listed, and get no parent.
  std::vector<std::size_t> queue;
  // A root listed twice is queued twice; its second turn adds nothing, as its dependencies are
  // already reached.
  for (const std::string& root : roots) {
    std::size_t n = node(root);
    reached_[n] = true;
    queue.push_back(n);
  }
  // The loop indexes the queue because push_back while iterating would invalidate iterators.
  for (std::size_t head = 0; head < queue.size(); ++head) {
    const std::size_t from = queue[head];
    auto deps = graph.find(ids_[from]);
    // An id with no graph entry has no dependencies to follow.
    if (deps == graph.end())
      continue;
    for (const std::string& dep : deps->second) {
      std::size_t n = node(dep);
      // The first package to reach a node becomes its parent, which keeps the breadth-first path
      // the shortest.
      if (reached_[n])
        continue;
      reached_[n] = true;
      parent_[n] = from;
      queue.push_back(n);
    }
  }
}

std::size_t ShortestPaths::node(std::string_view id) {
  // Keys and ids are views into `roots` and `graph`, which is why those must outlive the object.
  auto [entry, added] = node_of_.try_emplace(id, ids_.size());
  if (added) {
    ids_.push_back(id);
    parent_.push_back(NO_PARENT);
    reached_.push_back(false);
  }
  return entry->second;
}

std::optional<std::vector<std::string_view>> ShortestPaths::to(std::string_view target) const {
  auto found = node_of_.find(target);
  if (found == node_of_.end() || !reached_[found->second])
    return std::nullopt;
  std::vector<std::string_view> path;
  // Parents lead back to a root, whose NO_PARENT ends the walk; the reversal then puts the root
  // first.
  for (std::size_t n = found->second; n != NO_PARENT; n = parent_[n])
    path.push_back(ids_[n]);
  std::reverse(path.begin(), path.end());
  return path;
}

std::optional<std::vector<std::string>>
shortest_dependency_path(const std::vector<std::string>& roots, const DependencyGraph& graph,
                         std::string_view target) {
  std::optional<std::vector<std::string_view>> path = ShortestPaths(roots, graph).to(target);
  if (!path)
    return std::nullopt;
  // The views point into `roots` and `graph`, not the temporary, and are copied into owned
  // strings.
  return std::vector<std::string>(path->begin(), path->end());
}

} // namespace bramix::report
