/*
 * Finds a package's source repository and one second link (a homepage for Cargo and npm, a
 * changelog page for PyPI) from the registry documents. Cargo and PyPI each fetch one JSON
 * document through `fetch_plain` and map its fields. npm first reads the package digest for the
 * links of the target version's entry. It asks for the version document only when that gives no
 * repository. A failure to get a client, fetch or decode never surfaces as an error: it yields
 * empty links, or, in the npm path, leaves the version-document step to supply them.
 */
#include "report/project_lookups.hpp"

#include "http/fetch.hpp"
#include "http/pypi.hpp"
#include "http/services.hpp"
#include "report/analysis.hpp"
#include "report/versions.hpp"

#include <functional>
#include <initializer_list>

namespace bramix::report {

namespace {

// The request is made by a factory rather than built once, so `get_json_with_retries` can build a
// fresh Request from the captured client and URL for each attempt. Without a default client no
// request is made and its error is returned as is.
template <class T> async::Task<Result<T>> fetch_plain(std::string url) {
  Result<http::Client> client = http::default_client();
  if (!client)
    co_return std::unexpected(std::move(client.error()));
  std::function<http::Request()> make = [client = std::move(*client), url = std::move(url)] {
    return http::Request{client, url, {}};
  };
  co_return co_await http::get_json_with_retries<T>(std::move(make));
}

// Labels are walked in document order, and each is tested against every word, so the first label
// holding any of the words wins. For example, with labels "Homepage", "Source Code" and "GitHub",
// the words {"source", "repository", "github"} pick the URL of "Source Code". Labels are folded by
// `ecosystem_key` before the substring test.
std::optional<std::string> first_matching(const PypiProjectInfo& info,
                                          std::initializer_list<std::string_view> words) {
  for (const auto& [label, url] : info.project_urls) {
    std::string folded = ecosystem_key(label);
    for (std::string_view word : words)
      if (folded.find(word) != std::string::npos)
        return url;
  }
  return std::nullopt;
}

} // namespace

// Any failure (no client, transport, decode) gives both links empty, so the caller never sees why.
async::Task<ProjectLinks> cargo_repository(std::string name) {
  Result<CargoMetaResponse> meta =
      co_await fetch_plain<CargoMetaResponse>(http::crates_api_url() + "/api/v1/crates/" + name);
  if (!meta)
    co_return ProjectLinks{};
  co_return ProjectLinks{std::move(meta->crate.repository), std::move(meta->crate.homepage)};
}

async::Task<ProjectLinks> npm_repository(std::string name, std::string target) {
  // The digest request keeps no versions and reads links only from `target`'s entry. A failed
  // digest leaves `known` empty, so `npm_project_links` then always asks the version document.
  std::optional<NpmPackageDigest> digest = co_await fetch_npm_digest(name, {{}, target});
  NpmProjectLinks known = digest ? std::move(digest->links) : NpmProjectLinks{};
  co_return co_await npm_project_links(std::move(name), std::move(target), std::move(known));
}

async::Task<ProjectLinks> npm_project_links(std::string name, std::string target,
                                            NpmProjectLinks known) {
  // A missing homepage alone never causes a fetch. When the version document is read, its
  // repository is taken even if it is absent too, and its homepage only fills a gap.
  if (!known.repository) {
    std::optional<NpmProjectLinks> version =
        co_await fetch_npm_version_links(std::move(name), std::move(target));
    if (version) {
      known.repository = std::move(version->repository);
      if (!known.homepage)
        known.homepage = std::move(version->homepage);
    }
  }
  co_return ProjectLinks{std::move(known.repository), std::move(known.homepage)};
}

async::Task<ProjectLinks> pypi_repository(std::string name) {
  Result<PypiProjectResponse> project =
      co_await fetch_plain<PypiProjectResponse>(http::pypi_project_url(name));
  if (!project)
    co_return ProjectLinks{};
  co_return pypi_project_links(project->info);
}

ProjectLinks pypi_project_links(const PypiProjectInfo& info) {
  ProjectLinks links;
  // With no matching label, `home_page` is the repository, even when it is itself absent.
  links.repository = first_matching(info, {"source", "repository", "github"});
  if (!links.repository)
    links.repository = info.home_page;
  // Here `second` is the changelog page, not a homepage as for Cargo and npm.
  links.second = first_matching(info, {"changelog", "release", "news"});
  return links;
}

} // namespace bramix::report
