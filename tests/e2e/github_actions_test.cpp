// The GitHub Actions plugin through the binary: fixture trees under fixtures/github_actions, the
// REST API played by the fake server, the code host by local bare git repositories. Expected
// outputs are the fixtures' *.out / *.err files; BRAMIX_UPDATE_GOLDEN=1 rewrites them.

#include "e2e/support.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace bramix::e2e {

void run_fixture_case(const std::string& plugin, const std::string& name);

namespace {

const fs::path FIXTURES = fs::path(BRAMIX_SOURCE_DIR) / "tests/e2e/fixtures/github_actions";

void expect_golden(const fs::path& file, const std::string& actual) {
  if (std::getenv("BRAMIX_UPDATE_GOLDEN")) {
    std::ofstream(file, std::ios::binary) << actual;
    return;
  }
  EXPECT_EQ(read_file(file), actual) << file;
}

std::map<std::string, std::string> tree_files(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file())
      out[entry.path().lexically_relative(root).string()] = read_file(entry.path());
  return out;
}

// Replacing a file gives it a new inode; a file left alone keeps its own.
ino_t inode(const fs::path& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_ino;
}

void git(const std::vector<std::string>& args, const fs::path& cwd) {
  std::vector<std::string> argv = {"git", "-c", "user.name=t", "-c", "user.email=t@example.com"};
  argv.insert(argv.end(), args.begin(), args.end());
  run_checked(argv, cwd);
}

// A code host of bare repositories: octo/git-only with tags, octo/no-tags without any.
class GitHost {
public:
  GitHost() {
    auto root = dir_.path();
    fs::create_directories(root / "octo");
    fs::create_directories(root / "work");
    git({"init", "-q", "--bare", (root / "octo/git-only").string()}, root);
    git({"init", "-q", "--bare", (root / "octo/no-tags").string()}, root);
    git({"init", "-q"}, root / "work");
    git({"commit", "-q", "--allow-empty", "-m", "one"}, root / "work");
    for (const char* tag : {"v0.9", "v1.0.0", "v0.10.1"})
      git({"tag", tag}, root / "work");
    git({"push", "-q", (root / "octo/git-only").string(), "--tags"}, root / "work");
  }
  std::string url() const { return "file://" + dir_.path().string(); }

private:
  TempDir dir_;
};

EnvMap actions_env(const FakeServer& api, const GitHost& host) {
  return {{"BRAMIX_GITHUB_API_URL", api.url()},
          {"BRAMIX_GIT_HOST_URL", host.url()},
          {"BRAMIX_GITHUB_ACTIONS_CONCURRENCY", "1"}};
}

TEST(GithubActionsE2E, WorkflowsListAndCheck) {
  TempDir dir;
  fs::copy(FIXTURES / "workflows/tree", dir.path(), fs::copy_options::recursive);
  GitHost host;
  TempDir logs;
  FakeServer api(FIXTURES / "workflows/script.json", logs.path() / "requests.jsonl");

  auto list = run_bramix(dir.path(), {"list", "--only", "actions"}, actions_env(api, host));
  EXPECT_EQ(list.status, 0) << list.err;
  expect_golden(FIXTURES / "workflows/list.out", list.out);
  EXPECT_EQ(list.err, "");
  EXPECT_EQ(read_file(logs.path() / "requests.jsonl"), "");

  auto check = run_bramix(dir.path(), {"--only", "actions"}, actions_env(api, host));
  EXPECT_EQ(check.status, 0) << check.err;
  expect_golden(FIXTURES / "workflows/check.out", check.out);
  expect_golden(FIXTURES / "workflows/check.err", check.err);
  EXPECT_EQ(tree_files(dir.path()), tree_files(FIXTURES / "workflows/tree"));

  // Every API request asks for the JSON media type.
  std::size_t requests = 0;
  std::istringstream lines(read_file(logs.path() / "requests.jsonl"));
  for (std::string line; std::getline(lines, line);) {
    auto request = nlohmann::json::parse(line);
    ++requests;
    bool accept = false;
    for (const auto& header : request["headers"])
      accept |= header[0] == "Accept" && header[1] == "application/vnd.github+json";
    EXPECT_TRUE(accept) << line;
  }
  EXPECT_GE(requests, 24u);
}

TEST(GithubActionsE2E, NotDetectedWithoutWorkflowFiles) {
  TempDir dir;
  dir.write(".github/workflows/notes.txt", "uses: actions/checkout@v4\n");
  dir.write("package.json", "{}");
  auto list = run_bramix(dir.path(), {"list", "--only", "actions"});
  EXPECT_EQ(list.out, "No supported dependency files detected in the current directory.\n");
}

TEST(GithubActionsE2E, UpdateAllRewritesUsesTokens) {
  TempDir dir;
  fs::copy(FIXTURES / "workflows/tree", dir.path(), fs::copy_options::recursive);
  GitHost host;
  FakeServer api(FIXTURES / "workflows/script.json");
  auto workflows = dir.path() / ".github/workflows";
  auto unchanged_before = inode(workflows / "unchanged.yml");
  auto ci_before = inode(workflows / "ci.yml");
  auto update =
      run_bramix(dir.path(), {"update", "--all", "--only", "actions"}, actions_env(api, host));
  EXPECT_EQ(update.status, 0) << update.err;
  // Six candidates, and checkout@v4, up to date itself, follows checkout's new ref: seven
  // entries rewritten.
  EXPECT_TRUE(update.out.ends_with("  ✓ Updated 7 dependencies.\n\n")) << update.out;
  // The flow's check and the update's own re-check each warn once per failed look-up.
  auto warnings = read_file(FIXTURES / "workflows/check.err");
  EXPECT_EQ(update.err, warnings + warnings);
  // Only the `uses:` tokens of mapped actions change; release.yml has none of them, yet comes
  // back with LF ends because its rebuilt text differs; unchanged.yml is not written at all.
  EXPECT_EQ(tree_files(dir.path()), tree_files(FIXTURES / "workflows/after"));
  EXPECT_EQ(inode(workflows / "unchanged.yml"), unchanged_before);
  EXPECT_NE(inode(workflows / "ci.yml"), ci_before);
}

// Nothing to replace: no workflow file is written, so CRLF line ends stay.
TEST(GithubActionsE2E, UpdateWithNothingToReplaceWritesNothing) {
  TempDir dir;
  fs::copy(FIXTURES / "uptodate/tree", dir.path(), fs::copy_options::recursive);
  GitHost host;
  FakeServer api(FIXTURES / "uptodate/script.json");
  auto path = dir.path() / ".github/workflows/ci.yml";
  auto before = fs::last_write_time(path);
  auto update =
      run_bramix(dir.path(), {"update", "--all", "--only", "actions"}, actions_env(api, host));
  EXPECT_EQ(update.status, 0) << update.err;
  EXPECT_EQ(tree_files(dir.path()), tree_files(FIXTURES / "uptodate/tree"));
  EXPECT_EQ(fs::last_write_time(path), before);
}

// Refs of 40 hexadecimal characters are commit pins: never looked up, never rewritten, even on
// the lines of an action whose other refs move; a pin that starts with digits is no version.
TEST(GithubActionsE2E, CommitPinsStayWhileOtherRefsOfTheSameActionMove) {
  TempDir dir;
  fs::copy(FIXTURES / "pinned/tree", dir.path(), fs::copy_options::recursive);
  TempDir logs;
  FakeServer api(FIXTURES / "pinned/script.json", logs.path() / "requests.jsonl");
  const EnvMap env = {{"BRAMIX_GITHUB_API_URL", api.url()}};

  auto update = run_bramix(dir.path(), {"update", "--all", "--only", "actions"}, env);
  EXPECT_EQ(update.status, 0) << update.err;
  EXPECT_EQ(update.err, "");
  EXPECT_TRUE(update.out.ends_with("  ✓ Updated 2 dependencies.\n\n")) << update.out;
  EXPECT_EQ(tree_files(dir.path()), tree_files(FIXTURES / "pinned/after"));
  // Two checks (the flow's and the update's), each asking only for the two unpinned actions.
  std::multiset<std::string> asked;
  for (int run = 0; run < 2; ++run)
    for (const char* action : {"actions/checkout", "actions/cache"})
      for (const char* what : {"/releases/latest", "/tags?per_page=1"})
        asked.insert(std::string("/repos/") + action + what);
  EXPECT_EQ(logged_targets(logs.path() / "requests.jsonl"), asked);

  auto check = run_bramix(dir.path(), {"check", "--only", "actions"}, env);
  EXPECT_EQ(check.status, 0) << check.err;
  EXPECT_EQ(check.out,
            "── GitHub Actions (.github/workflows) ──\n  ✓ 5 dependencies are up to date.\n");
  EXPECT_EQ(check.err, "");
}

// Fixture directories run by the shared case runner: flow-style steps rewritten in place, and a
// rewrite that would break a flow mapping refused for every file.
class GithubActionsCases : public testing::TestWithParam<const char*> {};

TEST_P(GithubActionsCases, Run) {
  run_fixture_case("github_actions", GetParam());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, GithubActionsCases,
                         testing::Values("flow-steps", "flow-refused"));

// A code host that never answers: the first `git ls-remote` is stopped at its deadline and the
// later ones of the run are not started; their look-ups fail naming that deadline.
TEST(GithubActionsE2E, LsRemotePastItsDeadlineIsNotStartedAgain) {
  TempDir dir;
  dir.write(".github/workflows/ci.yml", "on: push\njobs:\n  a:\n    runs-on: x\n    steps:\n"
                                        "      - uses: octo/a@v1\n      - uses: octo/b@v1\n"
                                        "      - uses: octo/c@v1\n");
  TempDir bin;
  const fs::path log = bin.path() / "git.log";
  bin.write("git", "#!/bin/sh\necho \"$@\" >> '" + log.string() + "'\nexec sleep 30\n");
  fs::permissions(bin.path() / "git", fs::perms::owner_all);
  // No release and no tag on GitHub: every look-up would ask the code host.
  dir.write("script.json", R"({"routes": {"/repos/*": {"status": 404, "body": "{}"}}})");
  FakeServer api(dir.path() / "script.json");
  auto run = run_bramix(dir.path(), {"check"},
                        {{"BRAMIX_GITHUB_API_URL", api.url()},
                         {"BRAMIX_GITHUB_ACTIONS_CONCURRENCY", "1"},
                         {"BRAMIX_PROCESS_DEADLINE_MS", "300"},
                         {"PATH", bin.path().string() + ":/usr/bin:/bin"}});
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string deadline = "took longer than the deadline of 300 ms";
  EXPECT_EQ(run.err,
            "  warning: failed to check octo/a: git ls-remote failed for octo/a: " + deadline +
                "\n"
                "  warning: failed to check octo/b: git ls-remote not started for "
                "octo/b: an earlier one " +
                deadline +
                "\n"
                "  warning: failed to check octo/c: git ls-remote not started for "
                "octo/c: an earlier one " +
                deadline + "\n");
  const std::string started = read_file(log);
  EXPECT_EQ(std::count(started.begin(), started.end(), '\n'), 1) << started;
}

} // namespace
} // namespace bramix::e2e
