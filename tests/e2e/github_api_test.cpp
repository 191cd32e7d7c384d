// GitHub through the binary: a rate-limit refusal, or a request without an answer, ends GitHub
// requests for the rest of the run with one warning, a question whose answer failed is asked
// once, and registry texts never choose a GitHub path or link.

#include "e2e/support.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace bramix::e2e {
namespace {

using nlohmann::json;

const std::string RATE_LIMIT_WARNING =
    "  warning: GitHub API rate limit reached; no further GitHub requests are sent in this run "
    "(set GITHUB_TOKEN to lift the limit)\n";
const std::string TOKEN_LIMIT_WARNING =
    "  warning: GitHub API rate limit reached; no further GitHub requests are sent in this run "
    "(the limit of GITHUB_TOKEN is spent)\n";
const std::string UNREACHABLE_BEGINS = "  warning: GitHub API unreachable (";
const std::string UNREACHABLE_ENDS = "); no further GitHub requests are sent in this run\n";

// One fake server playing the npm registry and the GitHub REST API, logging every request.
struct Services {
  TempDir dir;
  std::unique_ptr<FakeServer> server;

  explicit Services(const json& routes) {
    dir.write("script.json", json{{"routes", routes}}.dump());
    server = std::make_unique<FakeServer>(dir.path() / "script.json", dir.path() / "log.jsonl");
  }
  EnvMap env() const {
    return {{"BRAMIX_NPM_REGISTRY_URL", server->url()},
            {"BRAMIX_GITHUB_API_URL", server->url()},
            {"BRAMIX_CRATES_API_URL", server->url()},
            {"BRAMIX_PYPI_URL", server->url()}};
  }
  // The GitHub requests, each as often as it was sent.
  std::multiset<std::string> github_targets() const {
    std::multiset<std::string> out;
    for (const std::string& target : logged_targets(dir.path() / "log.jsonl"))
      if (target.starts_with("/repos/"))
        out.insert(target);
    return out;
  }
};

// An npm package document whose newest version is 2.0.0, with `repository` at the top level.
json npm_package(const json& repository) {
  return {{"json",
           {{"dist-tags", {{"latest", "2.0.0"}}},
            {"repository", repository},
            {"versions", {{"1.0.0", json::object()}, {"2.0.0", json::object()}}}}}};
}

// A tree whose package.json asks for "^1.0.0" of every name.
void write_manifest(const TempDir& tree, const std::vector<std::string>& names) {
  json deps = json::object();
  for (const std::string& name : names)
    deps[name] = "^1.0.0";
  tree.write("package.json", json{{"dependencies", deps}}.dump());
}

std::vector<std::string> numbered(std::string_view stem, int count) {
  std::vector<std::string> names;
  for (int i = 1; i <= count; ++i)
    names.push_back(std::string(stem) + std::to_string(i));
  return names;
}

std::size_t occurrences(std::string_view text, std::string_view part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos;
       at = text.find(part, at + part.size()))
    ++count;
  return count;
}

// A refusal; `retry_after` names the seconds of GitHub's secondary limit, when not empty.
json refusal(int status, bool exhausted, const std::string& retry_after = "") {
  json headers = {{"x-ratelimit-limit", "60"}};
  if (exhausted)
    headers["x-ratelimit-remaining"] = "0";
  if (!retry_after.empty())
    headers["retry-after"] = retry_after;
  return {{"status", status},
          {"headers", headers},
          {"json", {{"message", "API rate limit exceeded for 127.0.0.1."}}}};
}

// Fifteen dependencies, each in its own repository, while GitHub refuses every request.
TEST(GithubApiE2E, RateLimitEndsGithubRequestsForTheRun) {
  const std::vector<std::string> names = numbered("p", 15);
  struct Case {
    std::string label;
    json answer;
    bool limited;
    bool token = false;
  };
  const std::vector<Case> cases = {
      {"403 with the limit spent", refusal(403, true), true},
      {"429 with the limit spent", refusal(429, true), true},
      {"403 with requests left", refusal(403, false), false},
      // GitHub's secondary limit: however many requests the primary one has left.
      {"429 with retry-after", refusal(429, false, "1"), true},
      {"429 alone", refusal(429, false), true},
      {"403 with retry-after", refusal(403, false, "60"), true},
      {"403 with the token's limit spent", refusal(403, true), true, true},
  };
  for (const Case& c : cases) {
    TempDir tree;
    write_manifest(tree, names);
    json routes = {{"/repos/*", c.answer}};
    for (const std::string& name : names)
      routes["/" + name] = npm_package("git+https://github.com/octo/" + name + ".git");
    Services services(routes);
    EnvMap env = services.env();
    if (c.token)
      env["GITHUB_TOKEN"] = "secret-token";
    auto run = run_bramix(tree.path(), {"report"}, env);
    ASSERT_EQ(run.status, 0) << c.label << "\n" << run.err;
    std::multiset<std::string> sent = services.github_targets();
    if (c.limited) {
      EXPECT_EQ(run.err, c.token ? TOKEN_LIMIT_WARNING : RATE_LIMIT_WARNING) << c.label;
      // Only the analyses already waiting for an answer (at most 8 at a time) sent one; a 429
      // that says the limit is spent is not retried.
      EXPECT_GE(sent.size(), 1U) << c.label;
      EXPECT_LE(sent.size(), 8U) << c.label;
    } else {
      // A refusal that is no rate limit stops nothing, but no question goes out twice.
      EXPECT_EQ(run.err, "") << c.label;
      EXPECT_GT(sent.size(), 8U) << c.label;
    }
    for (const std::string& target : sent)
      EXPECT_EQ(sent.count(target), 1U) << c.label << ": " << target;
    // The report is finished with what is known: compare links by the plain versions.
    std::string md = tree.read("bramix-report.md");
    for (const std::string& name : names)
      EXPECT_NE(md.find("(https://github.com/octo/" + name + "/compare/1.0.0...2.0.0)"),
                std::string::npos)
          << c.label << ": " << name;
  }
}

// One event of a run's HTTP trace (BRAMIX_HTTP_TRACE): "{micros} {event} {transfer} {detail}".
struct TraceEvent {
  long long micros = 0;
  std::string event;
  std::string transfer;
  std::string detail;
};

std::vector<TraceEvent> read_trace(const fs::path& path) {
  std::vector<TraceEvent> events;
  std::istringstream lines(fs::exists(path) ? read_file(path) : "");
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    TraceEvent e;
    fields >> e.micros >> e.event >> e.transfer;
    std::getline(fields >> std::ws, e.detail);
    events.push_back(std::move(e));
  }
  return events;
}

// The GitHub requests of a trace, by the time each was started; and the time the first GitHub
// request failed for good (the end of the third attempt at one target), or -1.
struct GithubTraffic {
  std::vector<std::pair<long long, std::string>> started;
  long long first_given_up = -1;
};

GithubTraffic github_traffic(const fs::path& trace, const std::string& base) {
  GithubTraffic traffic;
  std::map<std::string, std::string> target_of;
  std::map<std::string, int> ended;
  for (const TraceEvent& e : read_trace(trace)) {
    if (e.event == "add" && e.detail.starts_with(base + "/repos/")) {
      target_of[e.transfer] = e.detail.substr(base.size());
      traffic.started.emplace_back(e.micros, e.detail.substr(base.size()));
    } else if (e.event == "done" && target_of.contains(e.transfer)) {
      if (++ended[target_of[e.transfer]] == 3 && traffic.first_given_up < 0)
        traffic.first_given_up = e.micros;
    }
  }
  return traffic;
}

// Fifteen dependencies, each in its own repository, while GitHub gives no answer: the first
// request that gets none after its retries ends GitHub requests for the run with one warning,
// and the report is written with the links that need no answer.
TEST(GithubApiE2E, UnreachableGithubEndsGithubRequestsForTheRun) {
  const std::vector<std::string> names = numbered("u", 15);
  struct Case {
    std::string label;
    json answer; // null: GitHub is a closed local port
    EnvMap limits;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"refused", nullptr, {}, "Couldn't connect to server"},
      {"reset", {{"drop", true}}, {}, "Server returned nothing"},
      {"stalled",
       {{"stall", true}},
       {{"BRAMIX_HTTP_STALL_TIMEOUT_MS", "300"}},
       "Timeout was reached: no data received for 300 ms"},
      {"past the deadline",
       {{"body", "[" + std::string(40, ' ') + "]"}, {"trickle_ms", 50}},
       {{"BRAMIX_HTTP_DEADLINE_MS", "400"}},
       "request took longer than the deadline of 400 ms"},
  };
  for (const Case& c : cases) {
    TempDir tree;
    write_manifest(tree, names);
    json routes = json::object();
    if (!c.answer.is_null())
      routes["/repos/*"] = c.answer;
    for (const std::string& name : names)
      routes["/" + name] = npm_package("git+https://github.com/octo/" + name + ".git");
    Services services(routes);
    EnvMap env = services.env();
    env.insert(c.limits.begin(), c.limits.end());
    const std::string github = c.answer.is_null() ? "http://127.0.0.1:9" : services.server->url();
    env["BRAMIX_GITHUB_API_URL"] = github;
    env["BRAMIX_HTTP_TRACE"] = (tree.path() / "trace").string();
    auto run = run_bramix(tree.path(), {"report"}, env);
    ASSERT_EQ(run.status, 0) << c.label << "\n" << run.err;
    // One warning, naming the reason, and nothing else.
    EXPECT_TRUE(run.err.starts_with(UNREACHABLE_BEGINS + c.reason)) << c.label << "\n" << run.err;
    EXPECT_TRUE(run.err.ends_with(UNREACHABLE_ENDS)) << c.label << "\n" << run.err;
    EXPECT_EQ(occurrences(run.err, "\n"), 1U) << c.label << "\n" << run.err;
    // Only the analyses already asking (at most 8 at a time) sent a question, each at most three
    // times, and none was first asked after the first question had failed for good. (A retry
    // that falls due while that failure is on its way to its caller may still go out.)
    GithubTraffic traffic = github_traffic(tree.path() / "trace", github);
    ASSERT_GE(traffic.first_given_up, 0) << c.label;
    std::set<std::string> targets;
    for (const auto& [micros, target] : traffic.started) {
      if (targets.insert(target).second) {
        EXPECT_LT(micros, traffic.first_given_up) << c.label << ": " << target;
      }
    }
    EXPECT_LE(targets.size(), 8U) << c.label;
    EXPECT_LE(traffic.started.size(), 3 * targets.size()) << c.label;
    // The report is finished as after failed answers: compare links by the versions.
    std::string md = tree.read("bramix-report.md");
    for (const std::string& name : names) {
      EXPECT_NE(md.find("(https://github.com/octo/" + name + "/compare/1.0.0...2.0.0)"),
                std::string::npos)
          << c.label << ": " << name;
      EXPECT_NE(md.find("[Releases](https://github.com/octo/" + name + "/releases)"),
                std::string::npos)
          << c.label << ": " << name;
    }
  }
}

// The GitHub Actions look-ups, one at a time, with GitHub at a closed port: the first fails as
// its request does, the others without a request.
TEST(GithubApiE2E, UnreachableGithubFailsLaterActionsLookupsWithoutARequest) {
  TempDir tree;
  tree.write(".github/workflows/ci.yml", "on: push\njobs:\n  a:\n    runs-on: x\n    steps:\n"
                                         "      - uses: octo/a@v1\n      - uses: octo/b@v1\n"
                                         "      - uses: octo/c@v1\n");
  EnvMap env = {{"BRAMIX_GITHUB_ACTIONS_CONCURRENCY", "1"},
                {"BRAMIX_HTTP_TRACE", (tree.path() / "trace").string()}};
  auto run = run_bramix(tree.path(), {"check"}, env);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(run.err.starts_with(UNREACHABLE_BEGINS + "Couldn't connect to server")) << run.err;
  std::string rest = run.err.substr(run.err.find(UNREACHABLE_ENDS) + UNREACHABLE_ENDS.size());
  EXPECT_EQ(rest, "  warning: failed to check octo/a: request failed\n"
                  "  warning: failed to check octo/b: GitHub API unreachable\n"
                  "  warning: failed to check octo/c: GitHub API unreachable\n");
  EXPECT_EQ(github_traffic(tree.path() / "trace", "http://127.0.0.1:9").started.size(), 1U);
  EXPECT_NE(run.out.find("  ⚠ Checked 0/3 dependencies successfully (3 failed lookups).\n"),
            std::string::npos)
      << run.out;
}

// The other two users of the GitHub client stop too: the GitHub Actions look-ups and the Cargo
// tree scan's repository look-ups, each one at a time, send one request and no more.
TEST(GithubApiE2E, RateLimitStopsActionsLookupsAndTheCargoScan) {
  json metadata = {{"packages", json::array()}, {"workspace_members", json::array()}};
  for (const char* name : {"x1", "x2", "x3", "x4"})
    metadata["packages"].push_back(
        {{"id", std::string(name) + " 1.0.0"},
         {"name", name},
         {"version", "1.0.0"},
         {"repository", std::string("https://github.com/acme/") + name}});
  struct Case {
    std::string label;
    std::map<std::string, std::string> files;
    std::string command;
  };
  const std::vector<Case> cases = {
      {"actions",
       {{".github/workflows/ci.yml", "on: push\njobs:\n  a:\n    runs-on: x\n    steps:\n"
                                     "      - uses: octo/a@v1\n      - uses: octo/b@v1\n"
                                     "      - uses: octo/c@v1\n"}},
       "check"},
      {"cargo scan",
       {{"Cargo.toml", "[package]\nname = \"app\"\nversion = \"0.1.0\"\n\n"
                       "[dependencies]\nserde = \"1.0.0\"\n"},
        {"bin/cargo", "#!/bin/sh\ncat <<'EOF'\n" + metadata.dump() + "\nEOF\n"}},
       "report"},
  };
  for (const Case& c : cases) {
    TempDir tree;
    for (const auto& [path, content] : c.files)
      tree.write(path, content);
    if (c.files.contains("bin/cargo"))
      fs::permissions(tree.path() / "bin/cargo", fs::perms::owner_all);
    Services services({{"/repos/*", refusal(403, true)},
                       {"/api/v1/crates/serde",
                        {{"json",
                          {{"crate",
                            {{"max_stable_version", "2.0.0"},
                             {"repository", "https://gitlab.com/serde/serde"}}}}}}}});
    EnvMap env = services.env();
    env["PATH"] = (tree.path() / "bin").string() + ":/usr/bin:/bin";
    env["BRAMIX_GITHUB_ACTIONS_CONCURRENCY"] = "1";
    auto run = run_bramix(tree.path(), {c.command}, env);
    EXPECT_EQ(run.status, 0) << c.label << "\n" << run.err;
    EXPECT_EQ(occurrences(run.err, RATE_LIMIT_WARNING), 1U) << c.label << "\n" << run.err;
    EXPECT_EQ(services.github_targets().size(), 1U) << c.label;
  }
}

// Fifteen packages of one repository whose GitHub answers do not decode: every question about
// its refs goes out once, however many dependencies share it.
TEST(GithubApiE2E, FailedAnswersAreNotAskedAgain) {
  const std::vector<std::string> names = numbered("m", 15);
  TempDir tree;
  write_manifest(tree, names);
  json routes = {{"/repos/*", {{"status", 200}, {"body", "{\"ref\": [not json"}}}};
  for (const std::string& name : names)
    routes["/" + name] = npm_package("https://github.com/octo/mono");
  Services services(routes);
  auto run = run_bramix(tree.path(), {"report"}, services.env());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  std::multiset<std::string> sent = services.github_targets();
  ASSERT_FALSE(sent.empty());
  for (const std::string& target : sent) {
    EXPECT_EQ(sent.count(target), 1U) << target;
    EXPECT_TRUE(target.starts_with("/repos/octo/mono/git/matching-refs/")) << target;
  }
  // One dependency's questions, four names of each version as tags and as heads, serve all.
  EXPECT_EQ(sent.size(), 16U);
}

// Repository texts that would put "..", a query or an encoded dot into GitHub's path: no request
// (though a token is set) and no link; a fitting repository beside them still gets both.
TEST(GithubApiE2E, RepositoryTextsOutsideGithubNamesSendAndLinkNothing) {
  const std::map<std::string, std::string> repositories = {
      {"dots", "https://github.com/../.."},        {"query", "https://github.com/a?x=1#/b"},
      {"encoded", "https://github.com/%2e%2e/x"},  {"ssh-dots", "git@github.com:../x.git"},
      {"repo-dots", "https://github.com/octo/.."}, {"owner-dot", "https://github.com/oc.to/x"},
      {"fine", "https://github.com/octo/fine"},
  };
  TempDir tree;
  std::vector<std::string> names;
  json routes = json::object();
  for (const auto& [name, repository] : repositories) {
    names.push_back(name);
    routes["/" + name] = npm_package(repository);
  }
  write_manifest(tree, names);
  Services services(routes);
  EnvMap env = services.env();
  env["GITHUB_TOKEN"] = "secret-token";
  auto run = run_bramix(tree.path(), {"report"}, env);
  ASSERT_EQ(run.status, 0) << run.err;
  std::multiset<std::string> sent = services.github_targets();
  ASSERT_FALSE(sent.empty());
  for (const std::string& target : sent)
    EXPECT_TRUE(target.starts_with("/repos/octo/fine/git/matching-refs/")) << target;
  std::string md = tree.read("bramix-report.md");
  EXPECT_EQ(occurrences(md, "https://github.com/"), 2U) << md;
  EXPECT_NE(md.find("[SCM diff](https://github.com/octo/fine/compare/1.0.0...2.0.0)"),
            std::string::npos)
      << md;
  EXPECT_NE(md.find("[Releases](https://github.com/octo/fine/releases)"), std::string::npos) << md;
}

} // namespace
} // namespace bramix::e2e
