// The GitHub Actions plugin's look-ups and update against the in-process fake REST API.

#include "fake/fake_server.hpp"
#include "http/github.hpp"
#include "platform/async/runtime.hpp"
#include "plugins/github_actions/git.hpp"
#include "plugins/github_actions/github_actions.hpp"
#include "plugins/github_actions/lookup.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sys/stat.h>

namespace bramix::plugins {
namespace {

using fake::Answer;

// Drives one coroutine to its end on async::run_main and returns its value. The optional lets T
// lack a default constructor, and the final dereference relies on run_main having finished the
// body before it returns.
template <class T> T run(std::function<async::Task<T>()> body) {
  std::optional<T> out;
  async::run_main([&]() -> async::Task<int> {
    out.emplace(co_await body());
    co_return 0;
  });
  return std::move(*out);
}

// Each test gets its own fake REST server, a fresh temporary tree, and environment variables that
// send GitHub and git traffic to local addresses. api_ is declared first, so the server exists
// before the other members.
class GithubApi : public ::testing::Test {
protected:
  void SetUp() override {
    // A stop of GitHub requests holds for a run: each test is one.
    http::reset_github_rate_limit();
    github_actions::reset_git_deadline();
    // The third argument 1 overwrites any value already in the environment, so the fake server's
    // address wins over the caller's setting.
    setenv("BRAMIX_GITHUB_API_URL", api_.url().c_str(), 1);
    // Nothing listens there: a fallback to git fails at once instead of leaving the machine.
    setenv("BRAMIX_GIT_HOST_URL", "http://127.0.0.1:9", 1);
    // Keeps requests to the loopback addresses set here away from any proxy configured in the
    // environment.
    setenv("no_proxy", "127.0.0.1", 1);
    // A random suffix keeps this tree apart from trees of other runs; TearDown removes it.
    root_ = fs::temp_directory_path() / ("bramix-ghu-" + std::to_string(std::random_device{}()));
    fs::create_directories(root_);
  }
  void TearDown() override {
    unsetenv("BRAMIX_GITHUB_API_URL");
    unsetenv("BRAMIX_GIT_HOST_URL");
    fs::remove_all(root_);
  }
  // Paths are relative to root_. Binary mode keeps CRLF line ends exactly as given, which the
  // update tests compare against.
  void write(const fs::path& rel, std::string_view content) {
    fs::create_directories((root_ / rel).parent_path());
    std::ofstream(root_ / rel, std::ios::binary) << content;
  }
  std::string read(const fs::path& rel) {
    std::ifstream in(root_ / rel, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The inode shows whether a file was replaced rather than left alone. If stat fails, st stays
  // zeroed and 0 comes back.
  ino_t inode(const fs::path& rel) {
    struct stat st {};
    ::stat((root_ / rel).c_str(), &st);
    return st.st_ino;
  }
  // The tag is pasted into the JSON unescaped, so it must hold no quote or backslash.
  void release(const std::string& repo, const std::string& tag) {
    api_.add("/repos/" + repo + "/releases/latest",
             Answer::json(R"({"tag_name": ")" + tag + "\"}"));
  }
  // The answer is registered on the bare path, while the first test counts the look-up's requests
  // under /tags?per_page=1.
  void newest_tag(const std::string& repo, const std::string& tag) {
    api_.add("/repos/" + repo + "/tags", Answer::json(R"([{"name": ")" + tag + "\"}]"));
  }
  // The result is the count of rewritten references: two for the two checkout refs in the first
  // test.
  Result<std::size_t> update(std::vector<std::string> selected) {
    Config config;
    return run<Result<std::size_t>>([&]() { return plugin_.update(root_, selected, config); });
  }
  // Looks up one dependency, listed with the given name and current ref and an empty third
  // argument, through the same GitHub client the plugin uses.
  Dependency check_one(const char* name, const char* current) {
    return run<Dependency>([&]() {
      return github_actions::check_dependency(*http::github_client(),
                                              listed_dependency(name, current, {}));
    });
  }
  fake::Server api_;
  fs::path root_;
  GithubActionsPlugin plugin_{*http::github_client()};
};

// a.yml has LF lines and an unselected setup-node; b.yml has CRLF lines and a quoted ref, so one
// update covers both line styles and the quoting.
TEST_F(GithubApi, UpdateRewritesSelectedActionsOnly) {
  release("actions/checkout", "v4.2.2");
  newest_tag("actions/checkout", "v4.2.2");
  release("actions/setup-node", "v4.1.0");
  newest_tag("actions/setup-node", "v4.1.0");
  write(".github/workflows/a.yml", "jobs:\n  b:\n    steps:\n      - uses: actions/checkout@v3\n"
                                   "      - uses: actions/setup-node@v3 # node\n");
  write(".github/workflows/b.yml", "jobs:\r\n  b:\r\n    steps:\r\n"
                                   "      - uses: 'actions/checkout@v4'\r\n");
  auto updated = update({"actions/checkout"});
  ASSERT_TRUE(updated);
  // Both listed refs of the selected action were rewritten; setup-node was not selected.
  EXPECT_EQ(*updated, 2u);
  EXPECT_EQ(read(".github/workflows/a.yml"),
            "jobs:\n  b:\n    steps:\n      - uses: actions/checkout@v4.2.2\n"
            "      - uses: actions/setup-node@v3 # node\n");
  // Even the line whose own ref was up to date follows the map; the file comes back with LF.
  EXPECT_EQ(read(".github/workflows/b.yml"),
            "jobs:\n  b:\n    steps:\n      - uses: 'actions/checkout@v4.2.2'\n");
  // Each look-up sent one release and one tag request, with the JSON media type.
  auto releases = api_.requests_to("/repos/actions/checkout/releases/latest");
  ASSERT_EQ(releases.size(), 2u); // the check and the update's re-check
  EXPECT_EQ(releases[0].header("Accept"), "application/vnd.github+json");
  // The tag look-up asks for one entry, once for the check and once for the re-check.
  EXPECT_EQ(api_.requests_to("/repos/actions/checkout/tags?per_page=1").size(), 2u);
}

// An empty selection must leave the file untouched. The unchanged inode shows it was not even
// written back, and the CRLF lines stay.
TEST_F(GithubApi, UpdateWithEmptyMapWritesNothing) {
  release("actions/checkout", "v4.2.2");
  newest_tag("actions/checkout", "v4.2.2");
  write(".github/workflows/a.yml",
        "jobs:\r\n  b:\r\n    steps:\r\n      - uses: actions/checkout@v4\r\n"
        "      - uses: octo/x@main\r\n");
  release("octo/x", "v1.0.0");
  newest_tag("octo/x", "v1.0.0");
  auto before = inode(".github/workflows/a.yml");
  auto updated = update({});
  ASSERT_TRUE(updated);
  EXPECT_EQ(*updated, 0u);
  EXPECT_EQ(inode(".github/workflows/a.yml"), before);
  EXPECT_EQ(read(".github/workflows/a.yml"),
            "jobs:\r\n  b:\r\n    steps:\r\n      - uses: actions/checkout@v4\r\n"
            "      - uses: octo/x@main\r\n");
  // A selection that names no candidate gives an empty map too.
  write(".github/workflows/b.yml",
        "jobs:\r\n  b:\r\n    steps:\r\n      - uses: actions/checkout@v1\r\n");
  auto b_before = inode(".github/workflows/b.yml");
  // octo/x@main counts as up to date, like o/no-tags@main in the next test, so naming it selects
  // no candidate and b.yml keeps its inode.
  ASSERT_TRUE(update({"octo/x"}));
  EXPECT_EQ(inode(".github/workflows/b.yml"), b_before);
}

// A newer tag beats the release, a tag that is no version leaves the release, a refused release
// leaves the tag, and an empty tag list leaves the release.
TEST_F(GithubApi, LatestReleaseThenNewerTag) {
  release("o/newer", "v2.0.0");
  newest_tag("o/newer", "v2.1.0");
  release("o/nightly", "v2.0.0");
  newest_tag("o/nightly", "nightly");
  // This 403 is not a failed look-up here: the tag answer still decides, as the o/limited case
  // expects.
  api_.add("/repos/o/limited/releases/latest", Answer::with(403, R"({"message":"rate limit"})"));
  newest_tag("o/limited", "v0.3");
  release("o/no-tags", "v5");
  api_.add("/repos/o/no-tags/tags", Answer::json("[]"));
  struct Case {
    const char* name;
    const char* current;
    const char* latest;
    bool up_to_date;
  } cases[] = {{"o/newer", "v2.0.0", "v2.1.0", false},
               {"o/nightly/sub/path", "v2", "v2.0.0", true},
               {"o/limited", "v0.3", "v0.3", true},
               {"o/no-tags", "main", "v5", true}};
  for (const auto& c : cases) {
    auto dep = check_one(c.name, c.current);
    EXPECT_FALSE(dep.lookup_failed) << c.name;
    EXPECT_EQ(dep.latest.value_or("<none>"), c.latest) << c.name;
    EXPECT_EQ(dep.up_to_date, c.up_to_date) << c.name;
  }
  // The name with a sub-path is looked up as o/nightly, with a single request.
  EXPECT_EQ(api_.requests_to("/repos/o/nightly/releases/latest").size(), 1u);
}

// Each name fails in its own way and must end with lookup_failed set, no latest, and its own
// warning on stderr.
TEST_F(GithubApi, LookupFailures) {
  api_.add("/repos/o/garbled/releases/latest", Answer::json(R"({"name": "no tag"})"));
  newest_tag("o/garbled", "v1");
  release("o/cut", "v1.0.0");
  api_.add("/repos/o/cut/tags", Answer::dropped());
  api_.add("/repos/o/bad-tags/releases/latest", Answer::with(404));
  api_.add("/repos/o/bad-tags/tags", Answer::json("{}"));
  api_.add("/repos/o/nothing/releases/latest", Answer::with(404));
  api_.add("/repos/o/nothing/tags", Answer::json("[]"));
  testing::internal::CaptureStderr();
  // The cut connection comes last: a request without an answer ends GitHub requests.
  for (const char* name : {"o/garbled", "o/bad-tags", "o/nothing", "o/cut", "checkout"}) {
    auto dep = check_one(name, "v1");
    EXPECT_TRUE(dep.lookup_failed) << name;
    EXPECT_FALSE(dep.latest) << name;
  }
  auto err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("  warning: failed to check o/garbled: error decoding response body\n"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("  warning: failed to check o/cut: request failed\n"), std::string::npos)
      << err;
  // Only the start of this warning is fixed; the cause in brackets is left open.
  EXPECT_NE(err.find("  warning: GitHub API unreachable ("), std::string::npos) << err;
  EXPECT_NE(err.find("  warning: failed to check o/bad-tags: error decoding response body\n"),
            std::string::npos)
      << err;
  // No release and no tag: git is asked and fails; its message names the repository.
  EXPECT_NE(err.find("  warning: failed to check o/nothing: git ls-remote failed for o/nothing: "),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("  warning: unsupported action reference checkout\n"), std::string::npos)
      << err;
  // The name without an owner never reached the server.
  EXPECT_TRUE(api_.requests_to("/repos/checkout/releases/latest").empty());
}

} // namespace
} // namespace bramix::plugins
