#include "http/github.hpp"

#include "http/services.hpp"
#include "http/transport.hpp"
#include "progress/progress.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>

namespace bramix::http {

namespace {

// Set by the first answer that refused for the rate limit; read before every GitHub request.
std::atomic<bool> GITHUB_RATE_LIMITED{false};

bool is_success(long status) {
  return status >= 200 && status <= 299;
}

bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// A refusal that GitHub will repeat for every request until its window resets; notes it (and
// warns, the first time) when it is one.
bool note_rate_limit(long status, const std::vector<Header>& headers) {
  if ((status != 403 && status != 429) || header_value(headers, "x-ratelimit-remaining") != "0")
    return false;
  if (!GITHUB_RATE_LIMITED.exchange(true))
    progress::print_above("  warning: GitHub API rate limit reached; no further GitHub requests "
                          "are sent in this run (set GITHUB_TOKEN to lift the limit)\n");
  return true;
}

Error rate_limited_error() {
  return Error("GitHub API rate limit reached");
}

Error not_github_names(std::string_view repository) {
  return Error(fmt::format("not a GitHub repository: {}", repository));
}

// The JSON fetch with retries of one GitHub path; a rate-limit refusal ends it unretried.
template <class T> async::Task<Result<T>> get_github_json(Client client, std::string url) {
  if (github_rate_limited())
    co_return std::unexpected(rate_limited_error());
  std::function<Request()> make = [client = std::move(client), url = std::move(url)] {
    return Request{client, url, {}};
  };
  Decode<T> decode = [](json::Padded document) { return json::decode<T>(document); };
  co_return co_await get_json_with_retries<T>(std::move(make), decode, note_rate_limit);
}

// One GET with the GitHub JSON Accept header; the decoded record on 2xx, empty otherwise. The
// body of any other status is neither needed nor read, so it cannot fail the look-up.
template <class T> async::Task<Result<std::optional<T>>> get_once(Client client, std::string url) {
  if (github_rate_limited())
    co_return std::optional<T>{};
  Request request{std::move(client), std::move(url), {{"Accept", GITHUB_JSON}}};
  detail::Outcome outcome =
      co_await detail::perform(std::move(request), detail::BodyPolicy::SkipUnlessSuccess);
  if (!detail::has_answer(outcome))
    co_return std::unexpected(Error(outcome.error).context("request failed"));
  note_rate_limit(outcome.status, outcome.headers);
  if (!is_success(outcome.status))
    co_return std::optional<T>{};
  if (outcome.curl_code != 0)
    co_return std::unexpected(Error(outcome.error).context("error reading response body"));
  Decode<T> decode = [](json::Padded document) { return json::decode<T>(document); };
  Result<T> record = detail::decode_body(outcome.body, decode);
  if (!record)
    co_return std::unexpected(std::move(record.error()).context("error decoding response body"));
  co_return std::optional<T>{std::move(*record)};
}

} // namespace

bool is_github_owner(std::string_view owner) {
  return !owner.empty() && std::all_of(owner.begin(), owner.end(),
                                       [](char c) { return is_ascii_alnum(c) || c == '-'; });
}

bool is_github_repo(std::string_view repo) {
  auto allowed = [](char c) { return is_ascii_alnum(c) || c == '.' || c == '-' || c == '_'; };
  return !repo.empty() && repo != "." && repo != ".." &&
         std::all_of(repo.begin(), repo.end(), allowed);
}

bool is_github_owner_repo(std::string_view repository) {
  std::size_t slash = repository.find('/');
  return slash != std::string_view::npos && is_github_owner(repository.substr(0, slash)) &&
         is_github_repo(repository.substr(slash + 1));
}

bool github_rate_limited() {
  return GITHUB_RATE_LIMITED.load();
}

void reset_github_rate_limit() {
  GITHUB_RATE_LIMITED.store(false);
}

async::Task<Result<std::optional<std::string>>> latest_release_tag(Client client,
                                                                   std::string repository) {
  if (!is_github_owner_repo(repository))
    co_return std::unexpected(not_github_names(repository));
  std::string url = github_api_url() + "/repos/" + repository + "/releases/latest";
  Result<std::optional<GithubRelease>> release =
      co_await get_once<GithubRelease>(std::move(client), std::move(url));
  if (!release)
    co_return std::unexpected(std::move(release.error()));
  if (!*release)
    co_return std::optional<std::string>{};
  co_return std::optional<std::string>{std::move((*release)->tag_name)};
}

async::Task<Result<std::optional<std::string>>> newest_tag_name(Client client,
                                                                std::string repository) {
  if (!is_github_owner_repo(repository))
    co_return std::unexpected(not_github_names(repository));
  std::string url = github_api_url() + "/repos/" + repository + "/tags?per_page=1";
  Result<std::optional<std::vector<GithubTag>>> tags =
      co_await get_once<std::vector<GithubTag>>(std::move(client), std::move(url));
  if (!tags)
    co_return std::unexpected(std::move(tags.error()));
  if (!*tags || (*tags)->empty())
    co_return std::optional<std::string>{};
  co_return std::optional<std::string>{std::move((*tags)->front().name)};
}

async::Task<Result<GithubRepoResponse>> fetch_repo(Client client, std::string owner,
                                                   std::string repo) {
  if (!is_github_owner(owner) || !is_github_repo(repo))
    co_return std::unexpected(not_github_names(owner + "/" + repo));
  std::string url = github_api_url() + "/repos/" + owner + "/" + repo;
  co_return co_await get_github_json<GithubRepoResponse>(std::move(client), std::move(url));
}

std::string escape_ref(std::string_view ref) {
  // Unreserved characters and the sub-delimiters that a path segment holds as they are.
  constexpr std::string_view AS_IS = "-._~!$&'()*+,;=:@";
  std::string out;
  for (char c : ref) {
    if (is_ascii_alnum(c) || AS_IS.find(c) != std::string_view::npos)
      out += c;
    else
      out += fmt::format("%{:02X}", static_cast<unsigned char>(c));
  }
  return out;
}

async::Task<Result<std::vector<GithubMatchingRef>>>
fetch_matching_refs(Client client, std::string owner, std::string repo, std::string kind,
                    std::string ref) {
  if (!is_github_owner(owner) || !is_github_repo(repo))
    co_return std::unexpected(not_github_names(owner + "/" + repo));
  std::string url = github_api_url() + "/repos/" + owner + "/" + repo + "/git/matching-refs/" +
                    kind + "/" + escape_ref(ref);
  co_return co_await get_github_json<std::vector<GithubMatchingRef>>(std::move(client),
                                                                     std::move(url));
}

bool has_matching_ref(const std::vector<GithubMatchingRef>& refs, std::string_view kind,
                      std::string_view ref) {
  std::string wanted = "refs/" + std::string(kind) + "/" + std::string(ref);
  for (const GithubMatchingRef& entry : refs)
    if (entry.ref == wanted)
      return true;
  return false;
}

} // namespace bramix::http
