/*
 * Finds the newest Docker Hub tag for an image reference. check_dependency makes no request for
 * tags that are not version-like. Otherwise fetch_latest_tag maps the image name to a Docker Hub
 * repository, fetch_tags pages through that repository's tag listing, and select_newer_tag picks
 * the candidate. A picked tag must pass the image-tag grammar before it is stored. The two Record
 * specialisations tell the JSON reader which members of a listing page to fill.
 */
#include "plugins/docker/lookup.hpp"

#include "http/fetch.hpp"
#include "http/services.hpp"
#include "platform/json/record.hpp"
#include "plugin/common.hpp"
#include "plugin/remote_text.hpp"
#include "plugins/docker/parse.hpp"

#include <fmt/format.h>

#include <functional>
#include <tuple>

namespace bramix::plugins::docker {

// One tag of a Docker Hub tag-listing page.
struct DockerHubTag {
  std::string name;
};

// One page of Docker Hub's tag listing; `next` is the full address of the following page.
struct DockerHubTagsResponse {
  std::vector<DockerHubTag> results;
  std::optional<std::string> next;
};

} // namespace bramix::plugins::docker

namespace bramix::json {

template <> struct Record<plugins::docker::DockerHubTag> {
  static constexpr std::string_view name = "DockerHubTag";
  static constexpr auto fields = std::tuple{required("name", &plugins::docker::DockerHubTag::name)};
};

template <> struct Record<plugins::docker::DockerHubTagsResponse> {
  static constexpr std::string_view name = "DockerHubTagsResponse";
  static constexpr auto fields =
      std::tuple{required("results", &plugins::docker::DockerHubTagsResponse::results),
                 optional("next", &plugins::docker::DockerHubTagsResponse::next)};
  static constexpr bool allow_array = true;
};

} // namespace bramix::json

namespace bramix::plugins::docker {

async::Task<Result<std::vector<std::string>>> fetch_tags(http::Client client,
                                                         std::string repository) {
  std::vector<std::string> tags;
  std::string url =
      fmt::format("{}/v2/repositories/{}/tags?page_size=100", http::docker_hub_url(), repository);
  // The first page address is built from the repository, and later pages use the server's next
  // address as it is. With MAX_TAG_PAGES at 5 and 100 per page, at most 500 tags are seen.
  for (int page = 1;; ++page) {
    // Captures url by reference, so every call, retries included, builds a request for the page
    // now being fetched.
    std::function<http::Request()> make_request = [&client, &url] {
      return http::Request{client, url, {}};
    };
    auto response = co_await http::get_json_with_retries<DockerHubTagsResponse>(make_request);
    if (!response)
      co_return fail(std::move(response.error()));
    for (auto& tag : response->results)
      tags.push_back(std::move(tag.name));
    // Stops at the last allowed page even when more remain, or at a page without next.
    if (page == MAX_TAG_PAGES || !response->next)
      break;
    url = std::move(*response->next);
  }
  co_return tags;
}

async::Task<Result<std::optional<std::string>>>
fetch_latest_tag(http::Client client, std::string name, std::string current) {
  auto repository = docker_hub_repo(name);
  if (!repository)
    co_return fail("unsupported image registry");
  auto tags = co_await fetch_tags(std::move(client), std::move(*repository));
  if (!tags)
    co_return fail(std::move(tags.error()));
  auto newest = select_newer_tag(current, *tags);
  // A found tag must pass the ImageTag grammar, and a rejection fails the whole lookup rather than
  // proposing the tag. Finding no newer tag counts as accepted.
  auto accepted =
      newest ? plugin::accept_remote(plugin::RemoteGrammar::ImageTag, *newest) : Result<>{};
  if (!accepted)
    co_return fail(std::move(accepted.error()));
  co_return newest;
}

async::Task<Dependency> check_dependency(http::Client client, Dependency dependency) {
  // A tag such as "latest" is not version-like. It is reported up to date with latest equal to
  // current, and no request is made.
  if (!parse_version_tag(dependency.current)) {
    dependency.latest = dependency.current;
    dependency.up_to_date = true;
    co_return dependency;
  }
  auto found = co_await fetch_latest_tag(std::move(client), dependency.name, dependency.current);
  if (!found)
    co_return plugin::mark_lookup_failed(std::move(dependency), found.error());
  // No newer tag leaves latest at current, so up_to_date is true. A current "1.25-alpine" with a
  // found "1.27-alpine" gives up_to_date false.
  dependency.latest = found->value_or(dependency.current);
  dependency.up_to_date = *dependency.latest == dependency.current;
  co_return dependency;
}

} // namespace bramix::plugins::docker
