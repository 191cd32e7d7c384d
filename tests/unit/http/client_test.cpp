/*
 * Tests the HTTP clients by sending real GET requests to an in-process fake server through send
 * inside async::run_main. default_client and a default-constructed Client send only a User-Agent.
 * github_client adds an Authorization bearer header built from GITHUB_TOKEN when the variable is
 * set and is valid UTF-8. It refuses values with control characters other than tab. It does not
 * carry the header to another server on a redirect. TokenGuard keeps each test's change to the
 * environment from reaching the other tests.
 */
#include "fake/fake_server.hpp"
#include "http/client.hpp"
#include "http/fetch.hpp"
#include "platform/async/runtime.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace bramix::http {
namespace {

// Sets (or unsets) GITHUB_TOKEN for one test and restores it afterwards.
class TokenGuard {
public:
  explicit TokenGuard(const char* value) {
    // The old value is copied into saved_ before setenv or unsetenv, since the pointer getenv
    // returned may not stay valid once the environment changes.
    if (const char* old = std::getenv("GITHUB_TOKEN"))
      saved_ = old;
    if (value != nullptr)
      ::setenv("GITHUB_TOKEN", value, 1);
    else
      ::unsetenv("GITHUB_TOKEN");
  }
  ~TokenGuard() {
    if (saved_)
      ::setenv("GITHUB_TOKEN", saved_->c_str(), 1);
    else
      ::unsetenv("GITHUB_TOKEN");
  }
  // Copying is deleted so that only one guard restores the variable.
  TokenGuard(const TokenGuard&) = delete;
  TokenGuard& operator=(const TokenGuard&) = delete;

private:
  std::optional<std::string> saved_;
};

// Sends one GET with `client` and returns what the fake server saw.
fake::RecordedRequest seen_by_server(const Client& client) {
  ::setenv("no_proxy", "127.0.0.1", 1);
  fake::Server server;
  server.add("/", fake::Answer::with(200, "{}"));
  std::string url = server.url() + "/";
  // run_main drives the coroutine to its end before returning, so the server's record is read only
  // after the request is done.
  async::run_main([&]() -> async::Task<int> {
    Request request{client, url, {}};
    Result<Response> response = co_await send(std::move(request));
    EXPECT_TRUE(response);
    co_return 0;
  });
  auto requests = server.requests();
  EXPECT_EQ(requests.size(), 1U);
  // Returns an empty RecordedRequest when nothing arrived. The caller's checks then fail instead
  // of front() being called on an empty vector.
  return requests.empty() ? fake::RecordedRequest{} : requests.front();
}

TEST(Client, PlainClientSendsOnlyTheUserAgent) {
  // A token is set here to show that default_client ignores it.
  TokenGuard token("secret");
  Result<Client> client = default_client();
  ASSERT_TRUE(client);
  fake::RecordedRequest seen = seen_by_server(*client);
  EXPECT_EQ(seen.header("User-Agent"), "bramix/0.9.1");
  EXPECT_FALSE(seen.has_header("Authorization"));
}

TEST(Client, EvenADefaultMadeClientSendsTheUserAgent) {
  fake::RecordedRequest seen = seen_by_server(Client{});
  EXPECT_EQ(seen.header("User-Agent"), "bramix/0.9.1");
}

TEST(Client, GithubClientSendsTheTokenOnlyWhenSet) {
  {
    TokenGuard token("ghp_abc123");
    Result<Client> client = github_client();
    ASSERT_TRUE(client);
    fake::RecordedRequest seen = seen_by_server(*client);
    EXPECT_EQ(seen.header("User-Agent"), "bramix/0.9.1");
    EXPECT_EQ(seen.header("Authorization"), "Bearer ghp_abc123");
  }
  {
    TokenGuard token(nullptr);
    Result<Client> client = github_client();
    ASSERT_TRUE(client);
    // Without the variable, github_client adds no default header at all.
    EXPECT_TRUE(client->default_headers.empty());
    fake::RecordedRequest seen = seen_by_server(*client);
    EXPECT_EQ(seen.header("User-Agent"), "bramix/0.9.1");
    EXPECT_FALSE(seen.has_header("Authorization"));
  }
}

TEST(Client, EmptyTokenSendsBareBearer) {
  TokenGuard token("");
  Result<Client> client = github_client();
  ASSERT_TRUE(client);
  ASSERT_EQ(client->default_headers.size(), 1U);
  EXPECT_EQ(client->default_headers[0].second, "Bearer ");
  fake::RecordedRequest seen = seen_by_server(*client);
  ASSERT_TRUE(seen.has_header("Authorization"));
  // The server trims the trailing space of a header value; the value sent was "Bearer ".
  EXPECT_EQ(seen.header("Authorization").substr(0, 6), "Bearer");
}

TEST(Client, TokenValidity) {
  struct Case {
    const char* token;
    bool accepted;
  };
  // Tab and multi-byte UTF-8 are accepted in a header value. Line feed, carriage return, DEL and
  // other control bytes are refused.
  const Case cases[] = {
      {"with\ttab", true},         {"caf\xC3\xA9", true}, {"line\nfeed", false},
      {"carriage\rreturn", false}, {"del\x7F", false},    {"bell\x07", false},
  };
  for (const Case& c : cases) {
    TokenGuard token(c.token);
    Result<Client> client = github_client();
    if (c.accepted) {
      ASSERT_TRUE(client) << c.token;
      ASSERT_EQ(client->default_headers.size(), 1U);
      EXPECT_EQ(client->default_headers[0].second, std::string("Bearer ") + c.token);
    } else {
      ASSERT_FALSE(client) << c.token;
      // A refused token fails client construction with this two-message chain, outermost first.
      EXPECT_EQ(client.error().chain(),
                (std::vector<std::string>{"invalid GITHUB_TOKEN header value",
                                          "failed to parse header value"}));
    }
  }
}

TEST(Client, TokenThatIsNotUtf8IsIgnored) {
  // This value also holds a line feed, yet it is ignored rather than refused. The UTF-8 check
  // therefore comes before the header-value check.
  TokenGuard token("bad\xFF\n");
  Result<Client> client = github_client();
  ASSERT_TRUE(client);
  EXPECT_TRUE(client->default_headers.empty());
}

TEST(Client, NonAsciiTokenIsSentAsItsUtf8Bytes) {
  TokenGuard token("caf\xC3\xA9");
  fake::RecordedRequest seen = seen_by_server(*github_client());
  EXPECT_EQ(seen.header("Authorization"), "Bearer caf\xC3\xA9");
}

} // namespace
} // namespace bramix::http

namespace bramix::http {
namespace {

TEST(Client, TokenIsNotCarriedAcrossARedirectToAnotherServer) {
  TokenGuard token("ghp_secret");
  ::setenv("no_proxy", "127.0.0.1", 1);
  fake::Server api;
  fake::Server elsewhere;
  // /moved redirects to an absolute URL on the second server; /here redirects to a path on the
  // same server.
  api.add("/moved", fake::Answer::with(302).header("Location", elsewhere.url() + "/target"));
  api.add("/here", fake::Answer::with(302).header("Location", "/final"));
  api.add("/final", fake::Answer::json("{}"));
  elsewhere.add("/target", fake::Answer::json("{}"));
  Result<Client> client = github_client();
  ASSERT_TRUE(client);
  // Each path is fetched in its own run_main, and both must end with a 200 after the redirect is
  // followed.
  for (std::string path : {"/moved", "/here"}) {
    std::string url = api.url() + path;
    async::run_main([&]() -> async::Task<int> {
      Request request{*client, url, {}};
      Result<Response> response = co_await send(std::move(request));
      EXPECT_TRUE(response && response->status == 200) << path;
      co_return 0;
    });
  }
  ASSERT_EQ(elsewhere.requests_to("/target").size(), 1U);
  fake::RecordedRequest redirected = elsewhere.requests_to("/target")[0];
  EXPECT_FALSE(redirected.has_header("Authorization"));
  EXPECT_EQ(redirected.header("User-Agent"), "bramix/0.9.1");
  // A redirect within the same server keeps it.
  ASSERT_EQ(api.requests_to("/final").size(), 1U);
  EXPECT_EQ(api.requests_to("/final")[0].header("Authorization"), "Bearer ghp_secret");
}

} // namespace
} // namespace bramix::http
