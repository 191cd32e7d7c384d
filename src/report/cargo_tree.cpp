#include "report/cargo_tree.hpp"

#include "http/github.hpp"
#include "platform/async/process.hpp"
#include "report/github_refs.hpp"
#include "report/web_hosts.hpp"

#include <algorithm>
#include <deque>
#include <functional>
#include <set>
#include <utility>

namespace bramix::report {

async::OnceCell<Findings> CARGO_ARCHIVED_FINDINGS;

namespace {

constexpr const char* CANNOT_EVALUATE =
    "Could not evaluate full Cargo dependency tree maintenance status.";
constexpr const char* CANNOT_PARSE =
    "Could not parse Cargo metadata for full dependency tree analysis.";

using PackageIndex = std::map<std::string, CargoMetadataPackage, std::less<>>;

std::string path_names(const std::vector<std::string>& path, const PackageIndex& index) {
  std::string joined;
  for (const std::string& id : path) {
    if (!joined.empty())
      joined += " -> ";
    auto entry = index.find(id);
    joined += entry == index.end() ? "unknown" : entry->second.name;
  }
  return joined;
}

} // namespace

bool is_cargo_ecosystem(std::string_view ecosystem) {
  constexpr std::string_view CARGO = "cargo";
  if (ecosystem.size() != CARGO.size())
    return false;
  for (std::size_t i = 0; i < CARGO.size(); ++i) {
    char c = ecosystem[i];
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
    if (c != CARGO[i])
      return false;
  }
  return true;
}

async::Task<Findings> cargo_archived_findings() {
  std::function<async::Task<Findings>()> init = [] { return build_cargo_archived_findings(); };
  const Findings* stored = co_await CARGO_ARCHIVED_FINDINGS.get_or_init(std::move(init));
  co_return *stored;
}

async::Task<Findings> plugin_security_findings(std::string ecosystem) {
  if (!is_cargo_ecosystem(ecosystem))
    co_return Findings{};
  co_return co_await cargo_archived_findings();
}

async::Task<Findings> build_cargo_archived_findings() {
  std::vector<std::string> argv{"cargo", "metadata", "--format-version", "1", "--locked"};
  Result<async::ProcessOutput> run = co_await async::run_process(std::move(argv));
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
  for (CargoMetadataPackage& package : metadata.packages) {
    std::string id = package.id;
    index.insert_or_assign(std::move(id), std::move(package));
  }
  DependencyGraph graph;
  if (metadata.resolve)
    for (CargoMetadataNode& node : metadata.resolve->nodes) {
      std::vector<std::string> deps;
      for (CargoMetadataNodeDep& dep : node.deps)
        deps.push_back(std::move(dep.pkg));
      graph.insert_or_assign(std::move(node.id), std::move(deps));
    }
  std::vector<std::string> roots = std::move(metadata.workspace_members);
  if (roots.empty())
    for (const auto& [id, package] : index)
      roots.push_back(id);

  std::map<std::string, bool> archived_by_url;
  Findings findings;
  for (const auto& [id, package] : index) {
    if (!package.repository)
      continue;
    std::optional<std::string> url = normalize_repo_url(*package.repository);
    if (!url || !url->starts_with(web::GITHUB_PREFIX))
      continue;
    auto cached = archived_by_url.find(*url);
    if (cached == archived_by_url.end()) {
      std::optional<bool> archived = co_await github_repo_is_archived(*url);
      cached = archived_by_url.emplace(*url, archived.value_or(false)).first;
    }
    if (!cached->second)
      continue;
    if (auto path = shortest_dependency_path(roots, graph, id))
      findings.push_back("Archived crate detected: " + package.name + " " + package.version +
                         " via " + path_names(*path, index));
    else
      findings.push_back("Archived crate detected: " + package.name + " " + package.version +
                         " (path unavailable)");
  }
  std::sort(findings.begin(), findings.end());
  findings.erase(std::unique(findings.begin(), findings.end()), findings.end());
  co_return findings;
}

async::Task<std::optional<bool>> github_repo_is_archived(std::string url) {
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
  co_return co_await memoized_archived(std::move(owner), std::move(repo), std::move(ask));
}

std::optional<std::vector<std::string>>
shortest_dependency_path(const std::vector<std::string>& roots, const DependencyGraph& graph,
                         std::string_view target) {
  std::deque<std::string_view> queue;
  std::set<std::string_view> visited;
  std::map<std::string_view, std::string_view> parent;
  for (const std::string& root : roots) {
    queue.push_back(root);
    visited.insert(root);
  }
  while (!queue.empty()) {
    std::string_view id = queue.front();
    queue.pop_front();
    if (id == target) {
      std::vector<std::string> path{std::string(id)};
      for (auto up = parent.find(id); up != parent.end(); up = parent.find(up->second))
        path.emplace_back(up->second);
      std::reverse(path.begin(), path.end());
      return path;
    }
    auto deps = graph.find(id);
    if (deps == graph.end())
      continue;
    for (const std::string& dep : deps->second)
      if (visited.insert(dep).second) {
        parent.emplace(dep, id);
        queue.push_back(dep);
      }
  }
  return std::nullopt;
}

} // namespace bramix::report
