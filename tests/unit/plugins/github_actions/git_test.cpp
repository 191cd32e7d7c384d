#include "platform/async/process.hpp"
#include "plugins/github_actions/git.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

namespace bramix::plugins::github_actions {
namespace {

namespace fs = std::filesystem;

// Runs one git command in cwd and blocks until it ends, failing the test on a launch error or a
// non-zero exit code, with git's stderr in the message.
void git(const std::vector<std::string>& args, const fs::path& cwd) {
  // The -c identity lets commit work where no global user name or email is configured.
  std::vector<std::string> argv = {"git", "-c", "user.name=t", "-c", "user.email=t@example.com"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto r = async::run_process_blocking(argv, cwd);
  // An ASSERT inside a void helper returns only from the helper, so the calling SetUp goes on
  // after a failure.
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_EQ(r->exit_code, 0) << r->err;
}

// A code host of local bare repositories: <root>/owner/tagged (tags) and <root>/owner/bare (none).
class GitHost : public ::testing::Test {
protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("bramix-git-" + std::to_string(std::random_device{}()));
    fs::create_directories(root_ / "owner");
    fs::create_directories(root_ / "work");
    git({"init", "-q", "--bare", (root_ / "owner" / "tagged").string()}, root_);
    git({"init", "-q", "--bare", (root_ / "owner" / "bare").string()}, root_);
    auto work = root_ / "work";
    git({"init", "-q"}, work);
    // An empty commit gives the tags something to point at without any files.
    git({"commit", "-q", "--allow-empty", "-m", "one"}, work);
    // The non-version tag nightly and the mixed order check that version order decides: v1.10.0
    // beats v1.9.3, although "1.9" sorts after "1.1" as text.
    for (const char* tag : {"v1.2.0", "v1.10.0", "nightly", "v1.9.3"})
      git({"tag", tag}, work);
    git({"push", "-q", (root_ / "owner" / "tagged").string(), "--tags"}, work);
  }
  void TearDown() override { fs::remove_all(root_); }
  // The repository path such as owner/tagged is joined onto this URL, matching the directory
  // layout made in SetUp.
  std::string host() const { return "file://" + root_.string(); }
  fs::path root_;
};

// v1.10.0 wins over v1.9.3 and v1.2.0, and nightly is never picked.
TEST_F(GitHost, GivesTheHighestVersionTag) {
  auto tag = fetch_latest_git_tag_from(host(), "owner/tagged");
  ASSERT_TRUE(tag) << tag.error().message();
  EXPECT_EQ(*tag, "v1.10.0");
}

// A bare repository with no tags and a repository that does not exist fail with different
// messages.
TEST_F(GitHost, NoTagsAndMissingRepository) {
  auto none = fetch_latest_git_tag_from(host(), "owner/bare");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "no published tags found");

  auto missing = fetch_latest_git_tag_from(host(), "owner/missing");
  ASSERT_FALSE(missing);
  const auto& msg = missing.error().message();
  EXPECT_TRUE(msg.starts_with("git ls-remote failed for owner/missing: ")) << msg;
  // Git's trailing newline is stripped from the error message.
  EXPECT_NE(msg.back(), '\n');
}

// Leading blank and whitespace-only lines are skipped, and only the first remaining line is
// parsed; the v1.0.0 line after it is ignored.
TEST(LsRemoteOutput, FirstNonEmptyLineDecides) {
  auto ok = parse_ls_remote_output("\n  \nabc\trefs/tags/v2.0.0\nabd\trefs/tags/v1.0.0\n");
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, "v2.0.0");
  // A branch ref, a line without a tab, and a space in place of the tab are each a parse failure.
  for (const char* bad : {"abc\trefs/heads/main\nabd\trefs/tags/v1\n", "abc\n", "abc refs/tag"}) {
    auto r = parse_ls_remote_output(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().message(), "failed to parse tag output");
  }
  // Empty output means no tags rather than a parse failure.
  EXPECT_EQ(parse_ls_remote_output("").error().message(), "no published tags found");
}

} // namespace
} // namespace bramix::plugins::github_actions
