#include "http/github.hpp"

#include "http/services.hpp"
#include "http/transport.hpp"
#include "progress/progress.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cstdint>

namespace bramix::http {

namespace {

// Why GitHub requests ended for the rest of the run, set once by the first answer refused for
// the rate limit or the first request that got no answer; read before every GitHub request.
enum class Stop : std::uint8_t { None, RateLimit, Unreachable };
std::atomic<Stop> GITHUB_STOP{Stop::None};
// The transport's reason when unreachable; written before GITHUB_STOP says so.
std::string UNREACHABLE_REASON;

bool is_success(long status) {
  return status >= 200 && status <= 299;
}

bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Whether the request carried a token, so a spent limit is that token's.
bool has_token(const Client& client) {
  return std::any_of(client.default_headers.begin(), client.default_headers.end(),
                     [](const Header& header) { return header.first == "Authorization"; });
}

// A refusal that GitHub will repeat for every request until its window resets: the primary limit
// spent (403 or 429 with `x-ratelimit-remaining: 0`) or the secondary limit (any 429, a 403 with
// `retry-after`). Notes it, and warns the first time, when it is one.
bool note_rate_limit(long status, const std::vector<Header>& headers, bool token) {
  bool spent =
      (status == 403 || status == 429) && header_value(headers, "x-ratelimit-remaining") == "0";
  bool secondary =
      status == 429 || (status == 403 && !header_value(headers, "retry-after").empty());
  if (!spent && !secondary)
    return false;
  Stop none = Stop::None;
  if (GITHUB_STOP.compare_exchange_strong(none, Stop::RateLimit))
    progress::print_above(fmt::format(
        "  warning: GitHub API rate limit reached; no further GitHub requests are sent in this "
        "run ({})\n",
        token ? "the limit of GITHUB_TOKEN is spent" : "set GITHUB_TOKEN to lift the limit"));
  return true;
}

// A request that got no answer after its retries: GitHub is out of reach for this run. Notes
// it, and warns the first time.
void note_unreachable(const std::string& reason) {
  if (GITHUB_STOP.load() != Stop::None)
    return;
  UNREACHABLE_REASON = reason;
  Stop none = Stop::None;
  if (GITHUB_STOP.compare_exchange_strong(none, Stop::Unreachable))
    progress::print_above(fmt::format("  warning: GitHub API unreachable ({}); no further GitHub "
                                      "requests are sent in this run\n",
                                      reason));
}

bool github_stopped() {
  return GITHUB_STOP.load() != Stop::None;
}

// The failure of a request that is not sent, as the stop says.
Error stopped_error() {
  if (GITHUB_STOP.load() == Stop::Unreachable)
    return Error(UNREACHABLE_REASON).context("GitHub API unreachable");
  return Error("GitHub API rate limit reached");
}

Error not_github_names(std::string_view repository) {
  return Error(fmt::format("not a GitHub repository: {}", repository));
}

// The JSON fetch with retries of one GitHub path; a rate-limit refusal ends it unretried, and
// so does a stop that another request met meanwhile.
template <class T> async::Task<Result<T>> get_github_json(Client client, std::string url) {
  if (github_stopped())
    co_return std::unexpected(stopped_error());
  FinalAnswer is_final = [token = has_token(client)](long status,
                                                     const std::vector<Header>& headers) {
    return note_rate_limit(status, headers, token);
  };
  std::function<Request()> make = [client = std::move(client), url = std::move(url)] {
    return Request{client, url, {}};
  };
  Decode<T> decode = [](json::Padded document) { return json::decode<T>(document); };
  GiveUp give_up = [] { return github_stopped(); };
  Result<T> result = co_await get_json_with_retries<T>(std::move(make), decode, is_final, give_up);
  if (!result)
    if (std::optional<std::string> reason = no_answer_reason(result.error()))
      note_unreachable(*reason);
  co_return result;
}

// One GET with the GitHub JSON Accept header; the decoded record on 2xx, empty otherwise. The
// body of any other status is neither needed nor read, so it cannot fail the look-up. Once rate
// limited it is empty without a request, as a refusal would be; once unreachable it fails, as a
// request without an answer would.
template <class T> async::Task<Result<std::optional<T>>> get_once(Client client, std::string url) {
  if (GITHUB_STOP.load() == Stop::RateLimit)
    co_return std::optional<T>{};
  if (github_stopped())
    co_return std::unexpected(stopped_error());
  bool token = has_token(client);
  Request request{std::move(client), std::move(url), {{"Accept", GITHUB_JSON}}};
  detail::Outcome outcome =
      co_await detail::perform(std::move(request), detail::BodyPolicy::SkipUnlessSuccess);
  if (!detail::has_answer(outcome)) {
    if (std::optional<std::string> reason = detail::no_answer_reason(outcome))
      note_unreachable(*reason);
    co_return std::unexpected(Error(outcome.error).context("request failed"));
  }
  note_rate_limit(outcome.status, outcome.headers, token);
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
  return GITHUB_STOP.load() == Stop::RateLimit;
}

void reset_github_rate_limit() {
  GITHUB_STOP.store(Stop::None);
  UNREACHABLE_REASON.clear();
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
