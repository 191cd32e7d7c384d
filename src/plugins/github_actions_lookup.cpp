/*
 * Finds the newest tag of a GitHub action's repository and records on a dependency whether its
 * written reference already matches it. fetch_latest asks the REST API for the latest release and
 * then for the first entry of the tag list, and combines the two names through newer_action_ref. A
 * non-2xx status on either request only yields no name, while a transport or decoding error fails
 * the whole look-up. Only when neither request gives a name does it fall back to
 * fetch_latest_git_tag. check_dependency maps the reference to a repository first and carries any
 * failure on the returned dependency.
 */
#include "plugins/github_actions_lookup.hpp"

#include "http/fetch.hpp"
#include "http/services.hpp"
#include "platform/json/record.hpp"
#include "plugin/common.hpp"
#include "plugins/github_actions_git.hpp"
#include "plugins/github_actions_parse.hpp"
#include "progress/progress.hpp"

#include <fmt/format.h>

#include <optional>
#include <tuple>
#include <vector>

namespace bramix::plugins::github_actions {

// The latest release of a repository.
struct GithubRelease {
  std::string tag_name;
};

// One tag of a repository's tag list.
struct GithubTag {
  std::string name;
};

} // namespace bramix::plugins::github_actions

namespace bramix::json {

// Lets json::decode read the release response, with "tag_name" marked required.
template <> struct Record<plugins::github_actions::GithubRelease> {
  static constexpr std::string_view name = "GithubRelease";
  static constexpr auto fields =
      std::tuple{required("tag_name", &plugins::github_actions::GithubRelease::tag_name)};
};

template <> struct Record<plugins::github_actions::GithubTag> {
  static constexpr std::string_view name = "GithubTag";
  static constexpr auto fields =
      std::tuple{required("name", &plugins::github_actions::GithubTag::name)};
};

} // namespace bramix::json

namespace bramix::plugins::github_actions {

namespace {

// Any 2xx counts; for the callers another status, such as 404, is not a failure but simply gives
// no name from that request.
bool is_success(long status) {
  return status >= 200 && status <= 299;
}

// One GET of the GitHub REST API: the response of any status, or the transport's error.
async::Task<Result<http::Response>> api_get(http::Client client, std::string path) {
  // The path is appended to http::github_api_url(), so it must begin with "/". Only a transport
  // failure becomes an error here; the status is left to the caller.
  http::Request request{std::move(client),
                        http::github_api_url() + path,
                        {{"Accept", "application/vnd.github+json"}}};
  co_return co_await http::send(std::move(request));
}

} // namespace

async::Task<Result<std::string>> fetch_latest(http::Client client, std::string repository) {
  std::optional<std::string> candidate;

  auto release = co_await api_get(client, fmt::format("/repos/{}/releases/latest", repository));
  // A transport failure ends the look-up at once, without the tag list or the git fallback.
  if (!release)
    co_return fail(std::move(release.error()));
  if (is_success(release->status)) {
    // A 2xx body that does not decode fails the look-up instead of falling through.
    auto record = json::decode<GithubRelease>(release->body);
    if (!record)
      co_return fail(std::move(record.error()));
    candidate = std::move(record->tag_name);
  }

  // per_page=1 asks for only the first tag of the list.
  auto tags = co_await api_get(client, fmt::format("/repos/{}/tags?per_page=1", repository));
  if (!tags)
    co_return fail(std::move(tags.error()));
  if (is_success(tags->status)) {
    auto list = json::decode<std::vector<GithubTag>>(tags->body);
    if (!list)
      co_return fail(std::move(list.error()));
    if (!list->empty()) {
      auto& name = list->front().name;
      // With both names, newer_action_ref chooses between them; with only the tag list answering,
      // say first tag "v4", candidate becomes "v4".
      candidate = candidate ? std::string(newer_action_ref(*candidate, name)) : std::move(name);
    }
  }

  if (candidate)
    co_return std::move(*candidate);
  // Reached only when neither response gave a name, for example both 404; this call is not
  // awaited.
  co_return fetch_latest_git_tag(repository);
}

async::Task<Dependency> check_dependency(http::Client client, Dependency dependency) {
  auto repository = action_repo(dependency.name);
  if (!repository) {
    // No request is made for an unmapped reference: it is warned about above the progress display
    // and flagged lookup_failed.
    progress::print_above(
        fmt::format("  warning: unsupported action reference {}\n", dependency.name));
    dependency.lookup_failed = true;
    co_return dependency;
  }
  auto latest = co_await fetch_latest(std::move(client), std::move(*repository));
  // The task itself never fails; a failed fetch is carried on the returned dependency.
  if (!latest)
    co_return plugin::mark_lookup_failed(std::move(dependency), latest.error());
  // Compared before `latest` is moved into the record, so these two lines cannot swap.
  dependency.up_to_date = action_ref_matches(dependency.current, *latest);
  dependency.latest = std::move(*latest);
  co_return dependency;
}

} // namespace bramix::plugins::github_actions
