/*
 * Tests the retrying JSON fetch and the raw send against a local fake server, including decoding,
 * status handling, retry counts and waits, transport failures, give-up callbacks, concurrency
 * limits and error text. Each test registers canned answers on the fixture's server, drives one or
 * more fetches to completion through `run` or `async::run_main`, then checks the result together
 * with the requests the server recorded. `fetch_tags` is the common path: it builds a fresh
 * request for every attempt and decodes a `DistTags` record. Tests that set the stall timeout
 * through the environment rely on `TearDown` to clear it.
 */
#include "fake/fake_server.hpp"
#include "http/client.hpp"
#include "http/fetch.hpp"
#include "platform/async/for_each.hpp"
#include "platform/async/runtime.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>

namespace bramix::http {

// Minimal record decoded from the fake server's answers; only `latest` is read, and any other keys
// in a document are ignored, as the 200 test shows with its extra `next` key.
struct DistTags {
  std::string latest;
};

} // namespace bramix::http

// Registers `DistTags` with the JSON decoder; `latest` is required, so a document without it fails
// with "missing field `latest`", as `UndecodableSuccessIsNotRetried` checks.
template <> struct bramix::json::Record<bramix::http::DistTags> {
  static constexpr std::string_view name = "DistTags";
  static constexpr auto fields = std::tuple{json::required("latest", &http::DistTags::latest)};
};

namespace bramix::http {
namespace {

using namespace std::chrono_literals;
using fake::Answer;

// Runs one coroutine on the event loop and hands back its result.
template <class T> T run(std::function<async::Task<T>()> body) {
  // `std::optional` lets `T` lack a default constructor; `*out` below is valid only because
  // `run_main` has completed the coroutine before it returns.
  std::optional<T> out;
  async::run_main([&]() -> async::Task<int> {
    out.emplace(co_await body());
    co_return 0;
  });
  return std::move(*out);
}

Result<DistTags> fetch_tags(const std::string& url) {
  // The URL is copied into both lambdas so the request factory owns it; `get_json_with_retries`
  // calls the factory once per attempt, as `RefusedConnectionIsRetriedThenFails` counts.
  return run<Result<DistTags>>([url] {
    return get_json_with_retries<DistTags>([url] { return Request{*default_client(), url, {}}; });
  });
}

// Joins the error's message chain with " | " for assertion output, e.g. {"request failed",
// "Couldn't connect to server"} gives "request failed | Couldn't connect to server".
std::string full_text(const Error& error) {
  std::string out;
  for (const auto& message : error.chain())
    out += (out.empty() ? "" : " | ") + message;
  return out;
}

// A local port that nothing listens on: bound, then closed.
int closed_port() {
  // The port stays zero in the bind, so the system picks a free loopback port; `getsockname` reads
  // it back, and closing the socket leaves that port with no listener, so connecting to it is
  // refused.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  int port = ntohs(address.sin_port);
  ::close(fd);
  return port;
}

class FetchTest : public ::testing::Test {
protected:
  // Keeps any proxy configured in the environment from handling requests to the fake server's
  // loopback address.
  void SetUp() override { ::setenv("no_proxy", "127.0.0.1", 1); }
  // Some tests shorten the stall timeout through this variable; clearing it keeps later tests on
  // the default.
  void TearDown() override { ::unsetenv("BRAMIX_HTTP_STALL_TIMEOUT_MS"); }

  // The gaps between successive requests to `target`.
  std::vector<std::chrono::milliseconds> gaps(const std::string& target) {
    auto requests = server.requests_to(target);
    std::vector<std::chrono::milliseconds> out;
    // Starts at the second request, so n requests give n - 1 gaps; e.g. requests at 0, 260 and 770
    // ms give {260 ms, 510 ms}.
    for (std::size_t i = 1; i < requests.size(); ++i)
      out.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(requests[i].time -
                                                                          requests[i - 1].time));
    return out;
  }

  fake::Server server;
};

TEST_F(FetchTest, DecodesTheRecordOfA200) {
  server.add("/tags", Answer::json(R"({"latest":"1.2.3","next":"2.0.0-rc.1"})"));
  Result<DistTags> tags = fetch_tags(server.url() + "/tags");
  ASSERT_TRUE(tags) << full_text(tags.error());
  EXPECT_EQ(tags->latest, "1.2.3");
  // One request shows that a decodable 200 is used at once.
  EXPECT_EQ(server.requests().size(), 1U);
}

TEST_F(FetchTest, LargeBodiesDecodeOneAfterAnother) {
  // Each body lands where the one before it may have been: nothing of an earlier, longer body may
  // show after the end of a shorter one.
  auto document = [](const std::string& latest, std::size_t filler) {
    return R"({"latest":")" + latest + R"(","readme":")" + std::string(filler, 'r') + R"("})";
  };
  // `5 << 20` is 5,242,880 filler bytes and `2 << 20` is 2,097,152, so the bodies shrink from one
  // fetch to the next.
  server.add("/big", Answer::json(document("3.0.0", 5 << 20)));
  server.add("/mid", Answer::json(document("2.0.0", 2 << 20)));
  // The 1 MiB document is cut to its first 524,288 bytes (`1 << 19`), which ends inside the readme
  // string, so decoding must fail.
  server.add("/cut", Answer::json(document("1.0.0", 1 << 20).substr(0, 1 << 19)));
  server.add("/small", Answer::json(document("0.1.0", 10)));
  struct Case {
    std::string target;
    std::string latest;
  };
  // An empty `latest` marks the truncated body as the one expected to fail; the final `/big`
  // checks that a large body still decodes after the failure and the small body.
  for (const Case& c : std::vector<Case>{{"/big", "3.0.0"},
                                         {"/mid", "2.0.0"},
                                         {"/cut", ""},
                                         {"/small", "0.1.0"},
                                         {"/big", "3.0.0"}}) {
    Result<DistTags> tags = fetch_tags(server.url() + c.target);
    if (c.latest.empty()) {
      ASSERT_FALSE(tags) << c.target;
      EXPECT_EQ(tags.error().message(), "failed to parse JSON response");
    } else {
      ASSERT_TRUE(tags) << c.target << ": " << full_text(tags.error());
      EXPECT_EQ(tags->latest, c.latest);
    }
  }
}

TEST_F(FetchTest, FinalStatusFailsAtOnceWithReasonAndWholeBody) {
  server.add("/missing", Answer::with(404, "  no such package\n"));
  Result<DistTags> tags = fetch_tags(server.url() + "/missing");
  ASSERT_FALSE(tags);
  // A final status fails with its reason phrase and the body exactly as sent, leading spaces and
  // trailing newline included.
  EXPECT_EQ(tags.error().message(),
            "request failed with status 404 Not Found:   no such package\n");
  // One chain entry means no cause is appended under the message.
  EXPECT_EQ(tags.error().chain().size(), 1U);
  EXPECT_EQ(server.requests().size(), 1U);
}

TEST_F(FetchTest, ServerErrorsAreRetriedTwiceWithGrowingWaits) {
  server.add_sequence("/busy", {Answer::with(503, "first"), Answer::with(503, "second"),
                                Answer::with(503, "third")});
  Result<DistTags> tags = fetch_tags(server.url() + "/busy");
  ASSERT_FALSE(tags);
  // The message carries the body of the last answer, "third", so the error reported is the final
  // attempt's.
  EXPECT_EQ(tags.error().message(), "request failed with status 503 Service Unavailable: third");
  // Three requests are the first attempt plus two retries.
  ASSERT_EQ(server.requests().size(), 3U);
  auto waits = gaps("/busy");
  // The waits grow: at least 250 ms before the second attempt and at least 500 ms before the
  // third.
  EXPECT_GE(waits[0], 250ms);
  EXPECT_GE(waits[1], 500ms);
}

TEST_F(FetchTest, TooManyRequestsThenSuccessGivesTheRecord) {
  server.add_sequence("/limited",
                      {Answer::with(429, "slow down"), Answer::json(R"({"latest":"4.0.0"})")});
  Result<DistTags> tags = fetch_tags(server.url() + "/limited");
  ASSERT_TRUE(tags) << full_text(tags.error());
  EXPECT_EQ(tags->latest, "4.0.0");
  ASSERT_EQ(server.requests().size(), 2U);
  // 429 is retried with the same first wait of at least 250 ms.
  EXPECT_GE(gaps("/limited")[0], 250ms);
}

TEST_F(FetchTest, UndecodableSuccessIsNotRetried) {
  struct Case {
    std::string body;
    std::string cause;
  };
  // Each case pairs a body with the decoder cause expected as the chain's second entry; an empty
  // cause leaves that entry unchecked.
  std::vector<Case> cases = {
      {"", "EOF while parsing a value"},
      {"<html><body>Service moved</body></html>", ""},
      {R"({"latest":null})", "invalid type: null, expected a string"},
      {R"({"next":"1.0.0"})", "missing field `latest`"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // A separate target per case keeps each case's request count apart from the others'.
    std::string target = "/doc" + std::to_string(i);
    server.add(target, Answer::with(200, cases[i].body));
    Result<DistTags> tags = fetch_tags(server.url() + target);
    ASSERT_FALSE(tags) << cases[i].body;
    EXPECT_EQ(tags.error().message(), "failed to parse JSON response");
    ASSERT_EQ(tags.error().chain().size(), 2U);
    if (!cases[i].cause.empty()) {
      EXPECT_EQ(tags.error().chain()[1], cases[i].cause);
    }
    // A 200 that fails to decode is sent only once.
    EXPECT_EQ(server.requests_to(target).size(), 1U) << cases[i].body;
  }
}

TEST_F(FetchTest, BodyThatBreaksOff) {
  // A 2xx whose body cannot be read fails at once; a final status keeps its message with an
  // empty text; a retryable status is retried without its body being read.
  std::string body = R"({"latest":"1.0.0","readme":")" + std::string(100000, 'r') + R"("})";
  struct Case {
    std::string target;
    Answer answer;
    std::string message;
    std::size_t requests;
  };
  // The expected request count is 1 for the 200 and the 404 and 3 for the 503, which is retried
  // like any other 503; the two error statuses end with an empty body text after the colon.
  std::vector<Case> cases = {
      {"/ok", Answer::with(200, body).cut(1000), "failed to parse JSON response", 1},
      {"/missing", Answer::with(404, body).cut(10),
       "request failed with status 404 Not Found: ", 1},
      {"/busy", Answer::with(503, body).cut(10),
       "request failed with status 503 Service Unavailable: ", 3},
  };
  for (const Case& c : cases) {
    server.add(c.target, c.answer);
    Result<DistTags> tags = fetch_tags(server.url() + c.target);
    ASSERT_FALSE(tags) << c.target;
    EXPECT_EQ(tags.error().message(), c.message);
    EXPECT_EQ(server.requests_to(c.target).size(), c.requests) << c.target;
  }
}

TEST_F(FetchTest, RefusedConnectionIsRetriedThenFails) {
  // A connection to the closed port is refused, which is the case `SendFailure::Connect` names.
  std::string url = "http://127.0.0.1:" + std::to_string(closed_port()) + "/x";
  int calls = 0;
  auto start = std::chrono::steady_clock::now();
  Result<DistTags> tags = run<Result<DistTags>>([&] {
    return get_json_with_retries<DistTags>([&] {
      // Counts attempts: every attempt asks the factory for a fresh request.
      ++calls;
      return Request{*default_client(), url, {}};
    });
  });
  auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(tags);
  EXPECT_EQ(tags.error().message(), "request failed");
  ASSERT_EQ(tags.error().chain().size(), 2U);
  // The chain's second entry is the transport's text, printed when the failure kind does not
  // match.
  EXPECT_EQ(send_failure(tags.error()), SendFailure::Connect) << tags.error().chain()[1];
  EXPECT_EQ(calls, 3);
  // Three attempts wait at least 250 + 500 = 750 ms in total.
  EXPECT_GE(elapsed, 750ms);
}

TEST_F(FetchTest, StalledServerTimesOutAndIsRetried) {
  ::setenv("BRAMIX_HTTP_STALL_TIMEOUT_MS", "400", 1);
  server.add("/stall", Answer::stalled());
  Result<DistTags> tags = fetch_tags(server.url() + "/stall");
  ASSERT_FALSE(tags);
  EXPECT_EQ(tags.error().message(), "request failed");
  EXPECT_EQ(send_failure(tags.error()), SendFailure::Timeout) << tags.error().chain()[1];
  EXPECT_EQ(server.requests_to("/stall").size(), 3U);
}

// Which failures say that no answer came at all: the transport's own, never an answer's.
TEST_F(FetchTest, NoAnswerReasonOnlyForFailuresWithoutAnAnswer) {
  ::setenv("BRAMIX_HTTP_STALL_TIMEOUT_MS", "200", 1);
  server.add("/stall", Answer::stalled());
  server.add("/drop", Answer::dropped());
  server.add("/missing", Answer::with(404, "gone"));
  server.add("/busy", Answer::with(503, "busy"));
  server.add("/broken", Answer::json("{not json"));
  server.add("/cut", Answer::with(200, std::string(1000, ' ')).cut(10));
  struct Case {
    std::string url;
    std::optional<std::string> reason_begins;
  };
  // A reason is expected only for the closed port, the stalled answer and the dropped connection;
  // statuses, undecodable bodies and cut bodies all leave it empty.
  const Case cases[] = {
      {"http://127.0.0.1:" + std::to_string(closed_port()) + "/x", "Couldn't connect to server"},
      {server.url() + "/stall", "Timeout was reached: no data received for 200 ms"},
      {server.url() + "/drop", "Server returned nothing"},
      {server.url() + "/missing", std::nullopt},
      {server.url() + "/busy", std::nullopt},
      {server.url() + "/broken", std::nullopt},
      {server.url() + "/cut", std::nullopt},
  };
  for (const Case& c : cases) {
    Result<DistTags> tags = fetch_tags(c.url);
    ASSERT_FALSE(tags) << c.url;
    std::optional<std::string> reason = no_answer_reason(tags.error());
    ASSERT_EQ(reason.has_value(), c.reason_begins.has_value())
        << c.url << ": " << reason.value_or("");
    if (reason) {
      EXPECT_TRUE(reason->starts_with(*c.reason_begins)) << *reason;
    }
  }
  // An error built from the message alone has no transport cause, so `no_answer_reason` finds
  // nothing; the reason comes from the cause, not from matching the message text.
  EXPECT_FALSE(no_answer_reason(Error("request failed")));
  ::unsetenv("BRAMIX_HTTP_STALL_TIMEOUT_MS");
}

// A fetch told to give up ends with the failure at hand instead of retrying it.
TEST_F(FetchTest, GivingUpEndsTheRetries) {
  server.add("/busy", Answer::with(503, "busy"));
  std::string url = server.url() + "/busy";
  bool stop = false;
  int calls = 0;
  Result<DistTags> tags = run<Result<DistTags>>([&] {
    // The decoder is passed explicitly because the give-up callback is the fourth argument.
    Decode<DistTags> decode = [](json::Padded document) {
      return json::decode<DistTags>(document);
    };
    std::function<Request()> make = [&] {
      // Another request of the run learns meanwhile that the service is out of reach.
      stop = ++calls == 2;
      return Request{*default_client(), url, {}};
    };
    return get_json_with_retries<DistTags>(make, decode, {}, [&] { return stop; });
  });
  ASSERT_FALSE(tags);
  EXPECT_TRUE(tags.error().message().starts_with("request failed with status 503"));
  // Two requests against the three that a 503 otherwise gets.
  EXPECT_EQ(server.requests_to("/busy").size(), 2U);
}

TEST_F(FetchTest, DroppedConnectionIsRetried) {
  server.add_sequence("/flaky", {Answer::dropped(), Answer::json(R"({"latest":"1.0.0"})")});
  Result<DistTags> tags = fetch_tags(server.url() + "/flaky");
  ASSERT_TRUE(tags) << full_text(tags.error());
  EXPECT_EQ(server.requests_to("/flaky").size(), 2U);
}

TEST_F(FetchTest, ManyLookUpsShareAFewConnections) {
  // Each answer is delayed so that look-ups overlap and can pile up against the limit.
  server.add("/pkg", Answer::json(R"({"latest":"1.0.0"})").delay(2));
  std::vector<int> items(200);
  std::vector<int> ok;
  std::string base = server.url();
  async::run_main([&]() -> async::Task<int> {
    std::function<async::Task<int>(int)> one = [base](int) -> async::Task<int> {
      // Named first: g++ 12 destroys a temporary with captures inside co_await twice.
      auto make = [base] { return Request{*default_client(), base + "/pkg", {}}; };
      Result<DistTags> tags = co_await get_json_with_retries<DistTags>(make);
      co_return tags ? 1 : 0;
    };
    // At most 16 of the 200 look-ups run at once.
    ok = co_await async::for_each_bounded<int, int>(items, 16, one);
    co_return 0;
  });
  EXPECT_EQ(std::count(ok.begin(), ok.end(), 1), 200);
  // A peak of at most 16 shows the bound held; a peak of at least 2 shows look-ups did run
  // concurrently.
  EXPECT_LE(server.peak_in_flight(), 16);
  EXPECT_GE(server.peak_in_flight(), 2);
  // At most 20 connections for 200 look-ups shows that connections are reused across requests.
  EXPECT_LE(server.connection_count(), 20U);
}

TEST_F(FetchTest, RetryWaitsBlockNothingElse) {
  // `/busy` fails once with a bodiless 503 and then succeeds, so it spends a retry wait of at
  // least 250 ms; `/quick` answers after its short delay.
  server.add_sequence("/busy", {Answer::with(503), Answer::json(R"({"latest":"2.0.0"})")});
  server.add("/quick", Answer::json(R"({"latest":"1.0.0"})").delay(20));
  std::vector<std::string> done;
  std::string base = server.url();
  async::run_main([&]() -> async::Task<int> {
    std::function<async::Task<std::string>(std::string)> one =
        [base](std::string target) -> async::Task<std::string> {
      auto make = [base, target] { return Request{*default_client(), base + target, {}}; };
      Result<DistTags> tags = co_await get_json_with_retries<DistTags>(make);
      co_return tags ? tags->latest : std::string("error");
    };
    std::vector<std::string> targets = {"/busy", "/quick"};
    // The expected result order is the reverse of `targets`, so the results come out in the order
    // the look-ups finished.
    done = co_await async::for_each_bounded<std::string, std::string>(targets, 2, one);
    co_return 0;
  });
  // The quick look-up ends while the other one waits for its retry.
  EXPECT_EQ(done, (std::vector<std::string>{"1.0.0", "2.0.0"}));
}

TEST_F(FetchTest, SendReturnsAnyStatusWithHeadersAndBody) {
  server.add("/teapot", Answer::with(418, "short").header("X-Thing", "yes"));
  Result<Response> response = run<Result<Response>>([url = server.url() + "/teapot"] {
    // `send` makes a single request and hands back any status as a response instead of an error.
    return send(Request{*default_client(), url, {}});
  });
  ASSERT_TRUE(response) << full_text(response.error());
  EXPECT_EQ(response->status, 418);
  EXPECT_EQ(response->body, "short");
  // The header is looked up in lower case although it was sent as "X-Thing", so the lookup ignores
  // case.
  EXPECT_EQ(header_value(response->headers, "x-thing"), "yes");
}

TEST_F(FetchTest, ErrorBodyIsDecodedByItsCharset) {
  server.add("/latin",
             Answer::with(410, "caf\xE9").header("Content-Type", "text/plain; charset=ISO-8859-1"));
  server.add("/utf8", Answer::with(400, "caf\xC3\xA9 \xFF"));
  server.add("/odd", Answer::with(299, "odd"));
  // The expected messages show the error body converted by the charset its Content-Type declares,
  // and by UTF-8 when none is declared.
  EXPECT_EQ(fetch_tags(server.url() + "/latin").error().message(),
            "request failed with status 410 Gone: caf\xC3\xA9");
  EXPECT_EQ(fetch_tags(server.url() + "/utf8").error().message(),
            "request failed with status 400 Bad Request: caf\xC3\xA9 \xEF\xBF\xBD");
  // 299 is a success without a reason phrase: its body is decoded.
  EXPECT_EQ(fetch_tags(server.url() + "/odd").error().message(), "failed to parse JSON response");
}

TEST_F(FetchTest, OtherSendFailuresAreNotRetried) {
  int calls = 0;
  Result<DistTags> tags = run<Result<DistTags>>([&] {
    return get_json_with_retries<DistTags>([&] {
      ++calls;
      // A scheme the client cannot send fails as `SendFailure::Other`.
      return Request{*default_client(), "gopher://127.0.0.1:1/x", {}};
    });
  });
  ASSERT_FALSE(tags);
  EXPECT_EQ(tags.error().message(), "request failed");
  EXPECT_EQ(send_failure(tags.error()), SendFailure::Other);
  // One call to the factory shows that such failures are not retried.
  EXPECT_EQ(calls, 1);
}

TEST_F(FetchTest, EveryAttemptIsAFreshRequestWithTheCallersHeaders) {
  server.add_sequence("/npm", {Answer::with(500), Answer::json(R"({"latest":"1.0.0"})")});
  std::string url = server.url() + "/npm";
  Result<DistTags> tags = run<Result<DistTags>>([url] {
    return get_json_with_retries<DistTags>([url] {
      // The factory adds the caller's Accept header on every attempt; the check below shows both
      // attempts carry it and the client's User-Agent.
      return Request{*default_client(), url, {{"Accept", "application/vnd.npm.install-v1+json"}}};
    });
  });
  ASSERT_TRUE(tags);
  auto requests = server.requests_to("/npm");
  ASSERT_EQ(requests.size(), 2U);
  for (const auto& request : requests) {
    EXPECT_EQ(request.header("Accept"), "application/vnd.npm.install-v1+json");
    EXPECT_EQ(request.header("User-Agent"), "bramix/0.9.1");
  }
}

TEST(StatusDisplay, ReasonPhrases) {
  EXPECT_EQ(status_display(404), "404 Not Found");
  EXPECT_EQ(status_display(429), "429 Too Many Requests");
  EXPECT_EQ(status_display(503), "503 Service Unavailable");
  // A code without a known reason phrase gets the placeholder text.
  EXPECT_EQ(status_display(299), "299 <unknown status code>");
}

} // namespace
} // namespace bramix::http
