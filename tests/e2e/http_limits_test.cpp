// The limits on every request through the real binary against the fake registry: a body that
// decodes past the cap and a server that trickles its answer past the deadline each fail their
// look-up with a warning that names the limit, and only the deadline is retried.

#include "e2e/support.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>

namespace bramix::e2e {
namespace {

const char* const DOCUMENT = R"({"dist-tags":{"latest":"1.0.0"},"versions":{"1.0.0":{}}})";

struct LimitedProject {
  TempDir tree;
  TempDir files;
  std::unique_ptr<FakeServer> registry;

  LimitedProject() {
    nlohmann::json routes = {
        {"/fine", {{"json", nlohmann::json::parse(DOCUMENT)}}},
        {"/slow", {{"body", DOCUMENT}, {"trickle_ms", 50}}},
        {"/gzip-bomb", {{"zeros", 4 << 20}, {"gzip_layers", 1}}},
        {"/double-gzip-bomb", {{"zeros", 16 << 20}, {"gzip_layers", 2}}},
        {"/plain-large", {{"zeros", 2 << 20}, {"gzip_layers", 0}}},
    };
    files.write("script.json", nlohmann::json{{"routes", routes}}.dump());
    registry =
        std::make_unique<FakeServer>(files.path() / "script.json", files.path() / "requests.jsonl");
  }

  // Limits small enough for a test, one at a time: the deadline is run without the large
  // bodies, which the fake compresses on first use, and the cap with the usual deadline. One
  // look-up at a time, so the warnings come in order.
  RunResult check(const std::string& manifest, const std::string& limit,
                  const std::string& value) const {
    tree.write("package.json", manifest);
    return run_bramix(tree.path(), {"check"},
                      {{"BRAMIX_NPM_REGISTRY_URL", registry->url()},
                       {"BRAMIX_NPM_CONCURRENCY", "1"},
                       {limit, value}});
  }

  int requests_to(const std::string& target) const {
    int count = 0;
    std::istringstream lines(read_file(files.path() / "requests.jsonl"));
    for (std::string line; std::getline(lines, line);)
      count += nlohmann::json::parse(line)["target"] == target ? 1 : 0;
    return count;
  }
};

TEST(HttpLimits, EachFailsItsLookUpWithAWarningNamingTheLimit) {
  LimitedProject project;
  auto late = project.check(R"({"dependencies":{"fine":"^1.0.0","slow":"^1.0.0"}})",
                            "BRAMIX_HTTP_DEADLINE_MS", "1000");
  EXPECT_EQ(late.status, 0) << late.err;
  auto large = project.check(R"({"dependencies":{"gzip-bomb":"^1.0.0",
      "double-gzip-bomb":"^1.0.0","plain-large":"^1.0.0","fine":"^1.0.0"}})",
                             "BRAMIX_HTTP_MAX_BODY_BYTES", "1048576");
  EXPECT_EQ(large.status, 0) << large.err;
  const std::string cap = "response body is larger than the limit of 1 MiB";
  struct Expected {
    const RunResult& run;
    const char* name;
    std::string text;
    int requests; // the deadline is a time-out, retried; the cap is not
  };
  const Expected cases[] = {
      {late, "slow", "request took longer than the deadline of 1 s", 3},
      {large, "gzip-bomb", cap, 1},
      {large, "double-gzip-bomb", cap, 1},
      {large, "plain-large", cap, 1},
  };
  for (const Expected& c : cases) {
    std::string warning =
        std::string("  warning: failed to check ") + c.name + ": " + c.text + "\n";
    EXPECT_NE(c.run.err.find(warning), std::string::npos) << warning << "in:\n" << c.run.err;
    EXPECT_EQ(project.requests_to(std::string("/") + c.name), c.requests) << c.name;
  }
  // The other look-up is not disturbed.
  EXPECT_EQ(late.err.find("failed to check fine"), std::string::npos) << late.err;
  EXPECT_EQ(large.err.find("failed to check fine"), std::string::npos) << large.err;
  EXPECT_EQ(project.requests_to("/fine"), 2);
}

} // namespace
} // namespace bramix::e2e
