#pragma once

// The GitHub REST API operations, always sent through a GitHub client. Owner and repository names
// go into the paths unchanged.

#include "http/fetch.hpp"
#include "platform/json/record.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bramix::http {

struct GithubRelease {
  std::string tag_name;
};

struct GithubTag {
  std::string name;
};

struct GithubRepoResponse {
  bool archived = false;
};

// One entry of the matching-refs answer: the full ref name, e.g. "refs/tags/v1.2.3".
struct GithubMatchingRef {
  std::string ref;
};

// The Accept header of the GitHub Actions look-ups.
inline constexpr const char* GITHUB_JSON = "application/vnd.github+json";

// The latest release's `tag_name` (`/repos/{repository}/releases/latest`, one GET with Accept
// GITHUB_JSON): empty on any status outside 2xx; an error when the request fails or the body does
// not decode ("error decoding response body", cause the decoding error).
async::Task<Result<std::optional<std::string>>> latest_release_tag(Client client,
                                                                   std::string repository);

// The newest tag's `name` (`/repos/{repository}/tags?per_page=1`, one GET with Accept
// GITHUB_JSON): empty on any status outside 2xx or an empty list; errors as above.
async::Task<Result<std::optional<std::string>>> newest_tag_name(Client client,
                                                                std::string repository);

// The repository document `/repos/{owner}/{repo}` through the JSON fetch with retries.
async::Task<Result<GithubRepoResponse>> fetch_repo(Client client, std::string owner,
                                                   std::string repo);

// Every "/" of a ref name as "%2F", as the matching-refs path needs it.
std::string escape_ref(std::string_view ref);

// The matching-refs answer `/repos/{owner}/{repo}/git/matching-refs/{kind}/{escape_ref(ref)}`
// through the JSON fetch with retries; `kind` is "tags" or "heads", `ref` the unescaped name.
async::Task<Result<std::vector<GithubMatchingRef>>>
fetch_matching_refs(Client client, std::string owner, std::string repo, std::string kind,
                    std::string ref);

// Whether an entry's `ref` is exactly "refs/{kind}/{ref}".
bool has_matching_ref(const std::vector<GithubMatchingRef>& refs, std::string_view kind,
                      std::string_view ref);

} // namespace bramix::http

template <> struct bramix::json::Record<bramix::http::GithubRelease> {
  static constexpr std::string_view name = "GithubRelease";
  static constexpr auto fields =
      std::tuple{json::required("tag_name", &bramix::http::GithubRelease::tag_name)};
};

template <> struct bramix::json::Record<bramix::http::GithubTag> {
  static constexpr std::string_view name = "GithubTag";
  static constexpr auto fields = std::tuple{json::required("name", &bramix::http::GithubTag::name)};
};

template <> struct bramix::json::Record<bramix::http::GithubRepoResponse> {
  static constexpr std::string_view name = "GithubRepoResponse";
  static constexpr auto fields =
      std::tuple{json::required("archived", &bramix::http::GithubRepoResponse::archived)};
};

template <> struct bramix::json::Record<bramix::http::GithubMatchingRef> {
  static constexpr std::string_view name = "GithubMatchingRef";
  static constexpr bool allow_array = true;
  static constexpr auto fields =
      std::tuple{json::required("ref", &bramix::http::GithubMatchingRef::ref)};
};
