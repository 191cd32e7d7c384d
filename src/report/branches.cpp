/*
 * Builds the ecosystem-specific part of a dependency report by adding diff, changelog and security
 * links to a DependencyReport and, for Cargo, npm and PyPI, a supply-chain delta between the
 * current and target releases. Those three share add_registry_links, fed by a Registry value made
 * per ecosystem, while Docker and GitHub Actions write their links and a fixed note directly. A
 * delta is attempted only when both the requirement and the target yield a version core; otherwise
 * supply_chain is left as it was. npm reads one package digest for both releases' maps and the
 * known project links.
 */
#include "report/branches.hpp"

#include "http/github.hpp"
#include "platform/text.hpp"
#include "plugins/npm/spec.hpp"
#include "report/analysis.hpp"
#include "report/cargo_tree.hpp"
#include "report/github_refs.hpp"
#include "report/project_lookups.hpp"
#include "report/versions.hpp"
#include "report/web_hosts.hpp"

#include <cstdint>
#include <utility>

namespace bramix::report {

namespace {

// Joins two or three pieces; `c` defaults to empty, so join(web::CRATES, "/crates/", name) gives
// the crates host followed by "/crates/{name}".
std::string join(std::string_view a, std::string_view b, std::string_view c = {}) {
  std::string out(a);
  out += b;
  out += c;
  return out;
}

// The Releases link of a repository text, only for a GitHub repository: any other text
// ("", another host, a path outside GitHub's names) gives a link that leads nowhere.
std::optional<LinkRef> releases_link(const std::string& repository) {
  std::optional<std::string> url = normalize_repo_url(repository);
  if (!url)
    return std::nullopt;
  return LinkRef{"Releases", *url + "/releases"};
}

// How a registry's repository text is read: npm's takes a bare "owner/repo" as GitHub's.
enum class RepoText : std::uint8_t { AsGiven, NpmShorthand };

// What differs between the three registry branches.
struct Registry {
  // The registry's package page, always appended to diff_links after any SCM diff.
  LinkRef page;
  // Label for project.second in changelog_links: "Homepage" for Cargo and npm, "Changelog" for
  // PyPI.
  std::string second_label;
  // Replaces the record's security links as a whole rather than adding to them.
  std::vector<LinkRef> security;
  // Only npm_registry sets NpmShorthand.
  RepoText repo_text = RepoText::AsGiven;
};

// The links of a registry branch, in their order: compare and release links of the repository,
// the registry page, the homepage or changelog, then the security pages. `current` is the
// requirement the compare link starts from.
async::Task<> add_registry_links(ProjectLinks project, const std::string& current,
                                 const std::string& target, Registry registry,
                                 DependencyReport& record) {
  // Without a repository text no compare or Releases link is added, but the registry page, second
  // link and security pages still are.
  if (project.repository) {
    // Expanded before both links are made, as normalize_repo_url accepts "github:owner/repo" but
    // rejects a bare "owner/repo".
    if (registry.repo_text == RepoText::NpmShorthand)
      project.repository = expand_npm_shorthand(*project.repository);
    // Resolves both ends to existing tags or branches, else falls back to full version cores; none
    // when neither works.
    std::optional<std::string> compare =
        co_await github_compare_link(*project.repository, current, target);
    if (compare)
      record.diff_links.push_back({"SCM diff", std::move(*compare)});
    if (std::optional<LinkRef> releases = releases_link(*project.repository))
      record.changelog_links.push_back(std::move(*releases));
  }
  record.diff_links.push_back(std::move(registry.page));
  if (project.second)
    record.changelog_links.push_back(
        {std::move(registry.second_label), std::move(*project.second)});
  record.security_links = std::move(registry.security);
}

// The version cores of the current requirement and of the target; made only when both could be
// read.
struct Cores {
  std::string current;
  std::string target;
};

// Either text yielding no core, such as a bare branch name, makes callers skip the delta entirely.
std::optional<Cores> version_cores(std::string_view requirement, const std::string& target) {
  std::optional<std::string> current = extract_version_core(requirement);
  std::optional<std::string> wanted = extract_version_core(target);
  if (!current || !wanted)
    return std::nullopt;
  return Cores{std::move(*current), std::move(*wanted)};
}

// The delta of the two releases' maps, or, when one could not be read, the note naming it (the
// current release first, as it is looked up first).
SupplyChainDelta compare_releases(const std::string& name, const Cores& cores,
                                  const std::optional<DependencyMap>& before,
                                  const std::optional<DependencyMap>& after) {
  SupplyChainDelta delta;
  // When both maps are missing, the note names the current version, the one checked first.
  if (!before)
    delta.note = unreadable_versions_note(name, cores.current);
  else if (!after)
    delta.note = unreadable_versions_note(name, cores.target);
  else
    delta = diff_dependency_maps(*before, *after);
  return delta;
}

using VersionLookup = async::Task<std::optional<DependencyMap>> (*)(std::string, std::string);

// The look-ups of both releases one after the other; the target's is skipped once the current
// one has failed, as nothing could be compared anyway.
async::Task<SupplyChainDelta> compare_looked_up(VersionLookup lookup, const std::string& name,
                                                Cores cores) {
  std::optional<DependencyMap> before = co_await lookup(name, cores.current);
  std::optional<DependencyMap> after;
  if (before)
    after = co_await lookup(name, cores.target);
  co_return compare_releases(name, cores, before, after);
}

// The RustSec link is the general advisories index, not a page of this crate.
Registry cargo_registry(const std::string& name) {
  return {{std::string(web::CRATES_LABEL), join(web::CRATES, "/crates/", name)},
          "Homepage",
          {{std::string(web::DEPS_DEV_LABEL), join(web::DEPS_DEV, "/cargo/", name)},
           {"OSV", join(web::OSV, "/list?ecosystem=crates.io&q=", name)},
           {"RustSec advisories", join(web::RUSTSEC, "/advisories/")}}};
}

// The only registry that reads its repository text as npm shorthand, and the only one with four
// security pages.
Registry npm_registry(const std::string& name) {
  return {{"npm package", join(web::NPM_PAGES, "/package/", name)},
          "Homepage",
          {{std::string(web::DEPS_DEV_LABEL), join(web::DEPS_DEV, "/npm/", name)},
           {"OSV", join(web::OSV, "/list?ecosystem=npm&q=", name)},
           {"Snyk", join(web::SNYK, "/package/npm/", name)},
           {"Socket", join(web::SOCKET, "/npm/package/", name)}},
          RepoText::NpmShorthand};
}

// The PyPI project page is given a trailing "/".
Registry pypi_registry(const std::string& name) {
  return {{"PyPI package", join(web::PYPI_PAGES, "/project/", name) + "/"},
          "Changelog",
          {{std::string(web::DEPS_DEV_LABEL), join(web::DEPS_DEV, "/pypi/", name)},
           {"OSV", join(web::OSV, "/list?ecosystem=PyPI&q=", name)},
           {"Snyk", join(web::SNYK, "/package/pip/", name)}}};
}

} // namespace

std::string npm_requirement(const Dependency& dependency) {
  std::optional<plugins::npm::RegistrySpec> spec =
      plugins::npm::registry_spec(dependency.name, dependency.current);
  return spec ? std::move(spec->range) : dependency.current;
}

async::Task<> cargo_branch(const Dependency& dependency, std::string target,
                           DependencyReport& record) {
  // The crate is looked up, linked and compared under published_name(), while pypi_branch uses the
  // name as written.
  const std::string& crate = dependency.published_name();
  ProjectLinks project = co_await cargo_repository(crate);
  co_await add_registry_links(std::move(project), dependency.current, target, cargo_registry(crate),
                              record);
  // The tree scan behind this runs only when the shared cell is still empty; later Cargo
  // dependencies of the run get the stored list.
  record.security_findings = co_await cargo_archived_findings();
  if (std::optional<Cores> cores = version_cores(dependency.current, target))
    record.supply_chain = co_await compare_looked_up(cargo_version_dependencies, crate, *cores);
}

async::Task<> npm_branch(const Dependency& dependency, std::string target,
                         DependencyReport& record) {
  // One read of the package document serves the project links and both versions' maps.
  const std::string& package = dependency.published_name();
  // For an alias such as "npm:{package}@{range}", the range is what the cores, the digest request
  // and the compare link start from.
  std::string requirement = npm_requirement(dependency);
  std::optional<Cores> cores = version_cores(requirement, target);
  // The target is always sent; the versions to map are asked for only when both cores exist.
  NpmDigestRequest request{{}, target};
  if (cores)
    request.wanted = {cores->current, cores->target};
  // With no digest, both maps are missing, so the delta carries a note, and no known links are
  // passed on.
  std::optional<NpmPackageDigest> digest = co_await fetch_npm_digest(package, request);
  if (cores) {
    // Made before the links are looked up, so the maps, however large, are gone by then.
    auto map_of = [&](const std::string& version) -> std::optional<DependencyMap> {
      if (!digest)
        return std::nullopt;
      auto entry = digest->versions.find(version);
      if (entry == digest->versions.end())
        return std::nullopt;
      return std::move(entry->second);
    };
    std::optional<DependencyMap> before = map_of(cores->current);
    std::optional<DependencyMap> after =
        cores->target == cores->current ? before : map_of(cores->target);
    record.supply_chain = compare_releases(package, *cores, before, after);
  }
  // The links are moved out before the digest is reset, so the rest of the package document is
  // freed before the network look-up that follows.
  NpmProjectLinks known = digest ? std::move(digest->links) : NpmProjectLinks{};
  digest.reset();
  ProjectLinks project = co_await npm_project_links(package, target, std::move(known));
  // The compare link starts from the alias range, not the raw `current` text.
  co_await add_registry_links(std::move(project), requirement, target, npm_registry(package),
                              record);
}

async::Task<> pypi_branch(const Dependency& dependency, std::string target,
                          DependencyReport& record) {
  // PyPI is looked up under the dependency's name as written.
  ProjectLinks project = co_await pypi_repository(dependency.name);
  co_await add_registry_links(std::move(project), dependency.current, target,
                              pypi_registry(dependency.name), record);
  // The delta is computed after the links here, unlike npm, where the maps are read first.
  if (std::optional<Cores> cores = version_cores(dependency.current, target))
    record.supply_chain =
        co_await compare_looked_up(pypi_version_dependencies, dependency.name, *cores);
}

void docker_branch(const Dependency& dependency, DependencyReport& record) {
  // Surrounding whitespace is trimmed so it does not reach the link.
  std::string_view image = text::trim(dependency.name);
  // A name with "/" is a namespaced image under "/r/"; one without is an official image under
  // "/_/", e.g. "nginx" gives "/_/nginx" and "grafana/grafana" gives "/r/grafana/grafana".
  std::string_view section = image.find('/') != std::string_view::npos ? "/r/" : "/_/";
  record.diff_links.push_back({"Docker Hub tags", join(web::DOCKER_HUB, section, image)});
  // Fixed pages; none depends on the image name.
  record.security_links = {{"Docker Scout", join(web::DOCKER_DOCS, "/scout/")},
                           {"Snyk container DB", join(web::SNYK, "/vuln/docker")}};
  record.supply_chain.note =
      "Container transitive packages vary by image build; no deterministic graph from tag "
      "metadata.";
}

async::Task<> github_actions_branch(const Dependency& dependency, std::string target,
                                    DependencyReport& record) {
  std::string_view name = dependency.name;
  // owner_repo is the text before the second "/": "actions/checkout/sub/dir" gives
  // "actions/checkout", while a name with one "/" or none is kept whole.
  std::size_t first = name.find('/');
  std::size_t second =
      first == std::string_view::npos ? std::string_view::npos : name.find('/', first + 1);
  std::string owner_repo(name.substr(0, second));
  // A workflow's text goes into GitHub links only when it holds GitHub's names.
  bool fits = first == std::string_view::npos ? http::is_github_owner(owner_repo)
                                              : http::is_github_owner_repo(owner_repo);
  // Compare and Releases links need a repository, so a bare owner gets only its GitHub Security
  // page.
  if (fits && first != std::string_view::npos) {
    std::string repository = join(web::GITHUB_PREFIX, owner_repo);
    std::optional<std::string> compare =
        co_await github_compare_link(repository, dependency.current, target);
    if (compare)
      record.diff_links.push_back({"SCM diff", std::move(*compare)});
    record.changelog_links.push_back({"Releases", repository + "/releases"});
  }
  // Earlier security links are dropped; the Dependabot docs link is added for every name, fitting
  // or not.
  record.security_links.clear();
  if (fits)
    record.security_links.push_back(
        {"GitHub Security", join(web::GITHUB_PREFIX, owner_repo, "/security")});
  record.security_links.push_back(
      {"Dependabot alerts", join(web::GITHUB_DOCS, "/en/code-security/dependabot")});
  record.supply_chain.note =
      "Transitive dependency graph is not directly available for GitHub Actions refs.";
}

} // namespace bramix::report
