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

// Whether `owner` can be a GitHub account name: ASCII letters, digits and "-", not empty.
bool is_github_owner(std::string_view owner);
// Whether `repo` can be a GitHub repository name: ASCII letters, digits, ".", "-" and "_", not
// empty, "." or "..". Only names that pass both go into a request path, so a registry's text
// can never lead a request (and its token) outside `/repos/{owner}/{repo}/`.
bool is_github_repo(std::string_view repo);
// Both of the above for "owner/repo".
bool is_github_owner_repo(std::string_view repository);

// Whether GitHub refused an answer of this run for its rate limit: 403 or 429 with
// `x-ratelimit-remaining: 0`, or its secondary limit (any 429, a 403 with `retry-after`). From
// then on no request below is sent: each ends as a refused request would. The first refusal
// prints one warning, which with a token says that token's limit is spent.
// Likewise once a GitHub request of this run got no answer after its retries
// (no_answer_reason): no request below is sent, each fails as "GitHub API unreachable" (the
// reason its cause), and the first prints one warning with the reason. Whichever of the two
// comes first holds for the rest of the run.
bool github_rate_limited();
// Forgets a refusal or an unreachable GitHub: a new run starts (for tests).
void reset_github_rate_limit();

// The latest release's `tag_name` (`/repos/{repository}/releases/latest`, one GET with Accept
// GITHUB_JSON): empty on any status outside 2xx, and without a request once rate limited; an
// error when the request fails or the body does not decode ("error decoding response body",
// cause the decoding error), when `repository` is not "owner/repo" of GitHub names, and without
// a request once GitHub is unreachable.
async::Task<Result<std::optional<std::string>>> latest_release_tag(Client client,
                                                                   std::string repository);

// The newest tag's `name` (`/repos/{repository}/tags?per_page=1`, one GET with Accept
// GITHUB_JSON): empty on any status outside 2xx or an empty list; errors as above.
async::Task<Result<std::optional<std::string>>> newest_tag_name(Client client,
                                                                std::string repository);

// The repository document `/repos/{owner}/{repo}` through the JSON fetch with retries, whose
// retries end once GitHub is rate limited or unreachable. Once it is, or for names that are no
// GitHub names, it fails without a request.
async::Task<Result<GithubRepoResponse>> fetch_repo(Client client, std::string owner,
                                                   std::string repo);

// A ref name as one path segment: every "/" as "%2F", and "%", "#", "?" and every other byte
// that a path segment cannot carry as it is percent-encoded, so the server reads back exactly
// the name (a "%2e%2e" in a registry's version stays a name, never a "..").
std::string escape_ref(std::string_view ref);

// The matching-refs answer `/repos/{owner}/{repo}/git/matching-refs/{kind}/{escape_ref(ref)}`
// through the JSON fetch with retries; `kind` is "tags" or "heads", `ref` the unescaped name.
// Fails without a request as `fetch_repo` does.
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
