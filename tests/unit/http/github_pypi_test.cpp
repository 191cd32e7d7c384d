/*
 * Tests the GitHub and PyPI look-ups against a fake server that both services' base URLs are
 * pointed at through the environment. Each test registers answers under the paths the look-ups
 * request, runs one look-up at a time through `run`, and checks the decoded values, error chains
 * and recorded requests. GitHub's rate-limit state outlives a single look-up, so `SetUp` clears it
 * before each test; otherwise one test's refusal would stop the next test's requests. Name checks
 * and ref escaping are tested directly without a server.
 */
#include "fake/fake_server.hpp"
#include "http/github.hpp"
#include "http/pypi.hpp"
#include "platform/async/runtime.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace bramix::http {
namespace {

using fake::Answer;

// Same runner as in the fetch tests: `run_main` completes the coroutine before `*out` is read.
template <class T> T run(std::function<async::Task<T>()> body) {
  std::optional<T> out;
  async::run_main([&]() -> async::Task<int> {
    out.emplace(co_await body());
    co_return 0;
  });
  return std::move(*out);
}

class RemoteApiTest : public ::testing::Test {
protected:
  void SetUp() override {
    ::setenv("no_proxy", "127.0.0.1", 1);
    ::setenv("BRAMIX_GITHUB_API_URL", server.url().c_str(), 1);
    ::setenv("BRAMIX_PYPI_URL", server.url().c_str(), 1);
    // Clears the flag `RateLimitRefusalEndsEveryLaterRequest` sets, so every test starts with
    // requests allowed.
    reset_github_rate_limit();
  }
  void TearDown() override {
    ::unsetenv("BRAMIX_GITHUB_API_URL");
    ::unsetenv("BRAMIX_PYPI_URL");
  }
  fake::Server server;
};

TEST_F(RemoteApiTest, LatestReleaseAndNewestTag) {
  server.add("/repos/actions/checkout/releases/latest",
             Answer::json(R"({"tag_name":"v4.1.1","name":"v4.1.1","draft":false})"));
  // The query string is part of the registered target, so the newest tag is asked for with
  // `per_page=1`.
  server.add("/repos/actions/checkout/tags?per_page=1",
             Answer::json(R"([{"name":"v4.1.1","commit":{"sha":"b4ff"}}])"));
  server.add("/repos/none/norelease/releases/latest", Answer::with(404, R"({"message":"x"})"));
  server.add("/repos/none/norelease/tags?per_page=1", Answer::json("[]"));
  server.add("/repos/bad/body/releases/latest", Answer::json(R"({"name":"no tag"})"));
  Client client = *default_client();

  auto tag = run<Result<std::optional<std::string>>>(
      [client] { return latest_release_tag(client, "actions/checkout"); });
  ASSERT_TRUE(tag);
  EXPECT_EQ(tag->value_or(""), "v4.1.1");
  auto request = server.requests_to("/repos/actions/checkout/releases/latest").at(0);
  EXPECT_EQ(request.header("Accept"), "application/vnd.github+json");

  auto newest = run<Result<std::optional<std::string>>>(
      [client] { return newest_tag_name(client, "actions/checkout"); });
  ASSERT_TRUE(newest);
  EXPECT_EQ(newest->value_or(""), "v4.1.1");

  auto missing = run<Result<std::optional<std::string>>>(
      [client] { return latest_release_tag(client, "none/norelease"); });
  ASSERT_TRUE(missing);
  // A 404 for the latest release is a successful look-up with no tag, not an error.
  EXPECT_FALSE(missing->has_value());
  auto no_tags = run<Result<std::optional<std::string>>>(
      [client] { return newest_tag_name(client, "none/norelease"); });
  ASSERT_TRUE(no_tags);
  // An empty tag list also gives no tag.
  EXPECT_FALSE(no_tags->has_value());

  auto bad = run<Result<std::optional<std::string>>>(
      [client] { return latest_release_tag(client, "bad/body"); });
  ASSERT_FALSE(bad);
  // A 200 without `tag_name` fails with the decoder's cause under "error decoding response body".
  EXPECT_EQ(bad.error().chain(),
            (std::vector<std::string>{"error decoding response body", "missing field `tag_name`"}));
  // Sent once each, never retried.
  EXPECT_EQ(server.requests_to("/repos/none/norelease/releases/latest").size(), 1U);
}

TEST_F(RemoteApiTest, SingleRequestsReadOnlySuccessBodies) {
  // A status outside 2xx is no candidate and no error, even when its body breaks off; a 2xx body
  // that breaks off, or no answer at all, fails the look-up.
  struct Case {
    // The owner/name pair, also used to build the registered path.
    const char* repository;
    Answer answer;
    std::vector<std::string> error; // empty: no candidate, no error
  };
  std::string long_body = R"({"message":")" + std::string(100000, 'm') + R"("})";
  // A 403 or 404 gives no tag even when the body is cut, here after 100 bytes and after none; a
  // cut 200 body and a dropped connection fail with a two-entry chain.
  std::vector<Case> cases = {
      {"o/forbidden", Answer::with(403, long_body).cut(100), {}},
      {"o/gone", Answer::with(404, long_body).cut(0), {}},
      {"o/broken", Answer::with(200, long_body).cut(100), {"error reading response body"}},
      {"o/dropped", Answer::dropped(), {"request failed"}},
  };
  Client client = *default_client();
  for (const Case& c : cases) {
    std::string repository = c.repository;
    server.add("/repos/" + repository + "/releases/latest", c.answer);
    auto tag = run<Result<std::optional<std::string>>>(
        [client, repository] { return latest_release_tag(client, repository); });
    if (c.error.empty()) {
      ASSERT_TRUE(tag) << repository << ": " << tag.error().message();
      EXPECT_FALSE(tag->has_value()) << repository;
    } else {
      ASSERT_FALSE(tag) << repository;
      ASSERT_EQ(tag.error().chain().size(), 2U) << repository;
      EXPECT_EQ(tag.error().message(), c.error[0]) << repository;
    }
    // Each case is sent once: not even the dropped connection is retried.
    EXPECT_EQ(server.requests_to("/repos/" + repository + "/releases/latest").size(), 1U);
  }
}

TEST_F(RemoteApiTest, RepositoryAndMatchingRefs) {
  server.add("/repos/o/r", Answer::json(R"({"id":1,"archived":true,"name":"r"})"));
  // The ref's slash reaches the path escaped as %2F, so "release/v1" stays one path segment.
  server.add("/repos/o/r/git/matching-refs/tags/release%2Fv1",
             Answer::json(R"([{"ref":"refs/tags/release/v1"},{"ref":"refs/tags/release/v10"}])"));
  server.add("/repos/o/r/git/matching-refs/heads/main", Answer::json(R"([["refs/heads/main"]])"));
  Client client = *default_client();

  auto repo = run<Result<GithubRepoResponse>>([client] { return fetch_repo(client, "o", "r"); });
  ASSERT_TRUE(repo);
  EXPECT_TRUE(repo->archived);

  auto refs = run<Result<std::vector<GithubMatchingRef>>>(
      [client] { return fetch_matching_refs(client, "o", "r", "tags", "release/v1"); });
  ASSERT_TRUE(refs);
  // The answer holds release/v1 and release/v10; release/v1 is found but release/v2 is not, and
  // the same name under "heads" does not match a tag.
  EXPECT_TRUE(has_matching_ref(*refs, "tags", "release/v1"));
  EXPECT_FALSE(has_matching_ref(*refs, "tags", "release/v2"));
  EXPECT_FALSE(has_matching_ref(*refs, "heads", "release/v1"));

  // A record may arrive in its array form.
  auto heads = run<Result<std::vector<GithubMatchingRef>>>(
      [client] { return fetch_matching_refs(client, "o", "r", "heads", "main"); });
  // The chain's last entry shows the decoder's cause if the array form is refused.
  ASSERT_TRUE(heads) << heads.error().chain().back();
  EXPECT_TRUE(has_matching_ref(*heads, "heads", "main"));
}

TEST(GithubNames, OnlyGithubsOwnNamesFit) {
  for (const char* owner : {"octo", "Octo-Cat", "a", "0-9"})
    EXPECT_TRUE(is_github_owner(owner)) << owner;
  // Owners allow letters, digits and hyphens; dots, underscores, query and escape characters,
  // spaces and non-ASCII bytes are refused.
  for (const char* owner : {"", "..", "oc.to", "oc_to", "a?x=1", "%2e%2e", "a b", "\xc3\xa9"})
    EXPECT_FALSE(is_github_owner(owner)) << owner;
  for (const char* repo : {"r", "my.repo", "a-b_c", "...", ".github", "r.git"})
    EXPECT_TRUE(is_github_repo(repo)) << repo;
  // "..." and ".github" pass while "." and ".." do not, so only the two dot-only names are refused
  // among the dotted ones.
  for (const char* repo : {"", ".", "..", "a/b", "a#b", "%2e%2e", "r?x", "a:b"})
    EXPECT_FALSE(is_github_repo(repo)) << repo;
  EXPECT_TRUE(is_github_owner_repo("octo/my.repo"));
  // An owner/repo pair needs exactly one slash with a valid name on each side.
  for (const char* both : {"octo", "../..", "octo/a/b", "/r", "octo/"})
    EXPECT_FALSE(is_github_owner_repo(both)) << both;
}

TEST(GithubNames, RefsGoOutAsOnePathSegment) {
  // Slash, '#' and '?' are percent-encoded and '%' becomes "%25", so text that looks already
  // escaped is sent literally; '+', '-', '.' and '@' pass unchanged, and non-ASCII bytes are
  // encoded with upper-case hex.
  const std::pair<const char*, const char*> cases[] = {
      {"release/1.2.3", "release%2F1.2.3"},
      {"v1.0-rc.1+x", "v1.0-rc.1+x"},
      {"a@b", "a@b"},
      {"%2e%2e%2Fx", "%252e%252e%252Fx"},
      {"a#b?c", "a%23b%3Fc"},
      {"caf\xc3\xa9", "caf%C3%A9"},
  };
  for (const auto& [ref, sent] : cases)
    EXPECT_EQ(escape_ref(ref), sent) << ref;
}

TEST_F(RemoteApiTest, NamesOutsideGithubsSendNothing) {
  Client client = *default_client();
  // Every name here fails a check from `OnlyGithubsOwnNamesFit`, so each look-up fails before a
  // request is built.
  for (const char* repository : {"../..", "a?x=1/b", "%2e%2e/x", "o/.."}) {
    std::string text = repository;
    EXPECT_FALSE(run<Result<std::optional<std::string>>>([client, text] {
      return latest_release_tag(client, text);
    })) << text;
    EXPECT_FALSE(run<Result<std::optional<std::string>>>([client, text] {
      return newest_tag_name(client, text);
    })) << text;
  }
  EXPECT_FALSE(run<Result<GithubRepoResponse>>([client] { return fetch_repo(client, "..", "x"); }));
  EXPECT_FALSE(run<Result<std::vector<GithubMatchingRef>>>(
      [client] { return fetch_matching_refs(client, "o", "..", "tags", "v1"); }));
  // An empty request log shows that no look-up reached the server.
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(RemoteApiTest, RateLimitRefusalEndsEveryLaterRequest) {
  // A 429 with zero requests remaining is what sets the shared rate-limit flag.
  server.add("/repos/o/limited", Answer::with(429, R"({"message":"API rate limit exceeded"})")
                                     .header("X-RateLimit-Remaining", "0"));
  server.add("/repos/o/r", Answer::json(R"({"archived":true})"));
  server.add("/repos/o/r/releases/latest", Answer::json(R"({"tag_name":"v2"})"));
  Client client = *default_client();
  EXPECT_FALSE(github_rate_limited());

  // The warning goes to stderr and is captured for the checks below.
  testing::internal::CaptureStderr();
  auto limited =
      run<Result<GithubRepoResponse>>([client] { return fetch_repo(client, "o", "limited"); });
  std::string warning = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(limited);
  // The body is left out of the message; only the status and reason phrase remain.
  EXPECT_EQ(limited.error().message(), "request failed with status 429 Too Many Requests: ");
  // Not retried: a retry would only be refused again.
  EXPECT_EQ(server.requests_to("/repos/o/limited").size(), 1U);
  EXPECT_TRUE(github_rate_limited());
  EXPECT_NE(warning.find("rate limit reached"), std::string::npos) << warning;
  EXPECT_NE(warning.find("GITHUB_TOKEN"), std::string::npos) << warning;

  // Every later question ends as a refused one, without a request.
  EXPECT_FALSE(run<Result<GithubRepoResponse>>([client] { return fetch_repo(client, "o", "r"); }));
  auto release = run<Result<std::optional<std::string>>>(
      [client] { return latest_release_tag(client, "o/r"); });
  ASSERT_TRUE(release);
  EXPECT_FALSE(release->has_value());
  // The single request is the refused one.
  EXPECT_EQ(server.requests().size(), 1U);
}

TEST_F(RemoteApiTest, PypiDocuments) {
  // The project name is used with its capital letter as given, and a null home page decodes to an
  // empty optional.
  server.add("/pypi/Requests/json", Answer::json(R"({"info":{"version":"2.32.3","home_page":null,
                 "project_urls":{"Source":"https://github.com/psf/requests"}},"releases":{}})"));
  server.add("/pypi/nolinks/json",
             Answer::json(R"({"info":{"version":"1.0","project_urls":null}})"));
  server.add("/pypi/requests/2.32.3/json",
             Answer::json(R"({"info":{"requires_dist":["idna<4,>=2.5","urllib3<3,>=1.21.1"]}})"));
  server.add("/pypi/requests/1.0.0/json", Answer::json(R"({"info":{"requires_dist":null}})"));
  Client client = *default_client();

  auto project =
      run<Result<PypiResponse>>([client] { return fetch_pypi_project(client, "Requests"); });
  ASSERT_TRUE(project);
  EXPECT_EQ(project->info.version, "2.32.3");

  auto links = run<Result<PypiProjectResponse>>(
      [client] { return fetch_pypi_project_links(client, "Requests"); });
  ASSERT_TRUE(links);
  EXPECT_EQ(links->info.project_urls.at("Source"), "https://github.com/psf/requests");
  EXPECT_FALSE(links->info.home_page.has_value());

  auto refused = run<Result<PypiProjectResponse>>(
      [client] { return fetch_pypi_project_links(client, "nolinks"); });
  // Null `project_urls` fails the links look-up, which needs a map there.
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().chain(),
            (std::vector<std::string>{"failed to parse JSON response",
                                      "invalid type: null, expected a map"}));

  auto release = run<Result<PypiVersionResponse>>(
      [client] { return fetch_pypi_release(client, "requests", "2.32.3"); });
  ASSERT_TRUE(release);
  ASSERT_TRUE(release->info.requires_dist.has_value());
  EXPECT_EQ(release->info.requires_dist->size(), 2U);

  auto none = run<Result<PypiVersionResponse>>(
      [client] { return fetch_pypi_release(client, "requests", "1.0.0"); });
  ASSERT_TRUE(none);
  // Null `requires_dist` decodes to an empty optional rather than failing.
  EXPECT_FALSE(none->info.requires_dist.has_value());
}

} // namespace
} // namespace bramix::http
