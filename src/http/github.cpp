#include "http/github.hpp"

#include "http/services.hpp"
#include "http/transport.hpp"

namespace bramix::http {

namespace {

bool is_success(long status) {
  return status >= 200 && status <= 299;
}

// One GET with the GitHub JSON Accept header; the decoded record on 2xx, empty otherwise. The
// body of any other status is neither needed nor read, so it cannot fail the look-up.
template <class T> async::Task<Result<std::optional<T>>> get_once(Client client, std::string url) {
  Request request{std::move(client), std::move(url), {{"Accept", GITHUB_JSON}}};
  detail::Outcome outcome =
      co_await detail::perform(std::move(request), detail::BodyPolicy::SkipUnlessSuccess);
  if (!detail::has_answer(outcome))
    co_return std::unexpected(Error(outcome.error).context("request failed"));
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

async::Task<Result<std::optional<std::string>>> latest_release_tag(Client client,
                                                                   std::string repository) {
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
  std::string url = github_api_url() + "/repos/" + owner + "/" + repo;
  std::function<Request()> make = [client = std::move(client), url = std::move(url)] {
    return Request{client, url, {}};
  };
  co_return co_await get_json_with_retries<GithubRepoResponse>(std::move(make));
}

std::string escape_ref(std::string_view ref) {
  std::string out;
  for (char c : ref) {
    if (c == '/')
      out += "%2F";
    else
      out += c;
  }
  return out;
}

async::Task<Result<std::vector<GithubMatchingRef>>>
fetch_matching_refs(Client client, std::string owner, std::string repo, std::string kind,
                    std::string ref) {
  std::string url = github_api_url() + "/repos/" + owner + "/" + repo + "/git/matching-refs/" +
                    kind + "/" + escape_ref(ref);
  std::function<Request()> make = [client = std::move(client), url = std::move(url)] {
    return Request{client, url, {}};
  };
  co_return co_await get_json_with_retries<std::vector<GithubMatchingRef>>(std::move(make));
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
