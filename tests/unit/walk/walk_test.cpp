/*
 * Runs walk and walk_each over real temporary trees and checks which paths come back and in what
 * order. Each test builds files under its own base directory and points HOME and XDG_CONFIG_HOME
 * inside it. It creates repositories with the git command, then changes into the root and walks
 * ".", so yielded paths start with "./". The cases fix the ignore rules: .ignore files apply
 * everywhere, while .gitignore, info/exclude and the global excludes file apply only inside a
 * repository. Nested ignore files and nested repositories take over below them.
 */
#include "platform/async/process.hpp"
#include "platform/walk/walk.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace bramix::walk {
namespace {

namespace fs = std::filesystem;

// A temporary tree with its own HOME and XDG_CONFIG_HOME, so no user settings leak in.
class WalkTest : public testing::Test {
protected:
  void SetUp() override {
    // The pid keeps concurrent runs apart and the test name keeps tests in one process from
    // sharing a tree.
    base_ =
        fs::temp_directory_path() / ("bramix-walk-" + std::to_string(::getpid()) + "-" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears leftovers from an earlier run with the same pid and test name.
    fs::remove_all(base_);
    fs::create_directories(base_ / "home");
    fs::create_directories(base_ / "xdg");
    fs::create_directories(base_ / "tree");
    // Saved before being overridden so TearDown can restore them; git config and the global
    // excludes file are then read only from the test's own directories.
    save_env("HOME");
    save_env("XDG_CONFIG_HOME");
    ::setenv("HOME", (base_ / "home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (base_ / "xdg").c_str(), 1);
    // walk_from and VisitorCanStopTheWalk change directory, and TearDown returns here.
    old_cwd_ = fs::current_path();
  }
  void TearDown() override {
    // Restored first so later tests do not start inside a removed directory.
    fs::current_path(old_cwd_);
    for (auto& [name, value] : saved_env_) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
    std::error_code ec;
    // UnreadableDirectoryIsSkippedSilently strips the permissions of "locked", and they are given
    // back so remove_all can descend. The error_code overloads keep teardown from throwing when
    // "locked" or the base does not exist.
    fs::permissions(tree() / "locked", fs::perms::owner_all, ec);
    fs::remove_all(base_, ec);
  }

  fs::path tree() const { return base_ / "tree"; }

  // Creates a file (and its directories) under the base directory.
  void write(const fs::path& relative, const std::string& text = "") {
    // Relative to the base, not the tree, so tests can also write home, xdg and files beside the
    // tree.
    fs::path path = base_ / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  void mkdir(const fs::path& relative) { fs::create_directories(base_ / relative); }
  void git_init(const fs::path& relative) {
    mkdir(relative);
    // Runs git init on the absolute path. A failure to start git or a non-zero exit stops the
    // test, showing the error text.
    auto result = async::run_process_blocking({"git", "init", "-q", (base_ / relative).string()});
    ASSERT_TRUE(result.has_value()) << result.error().message();
    ASSERT_EQ(result->exit_code, 0) << result->err;
  }

  // The walk from `dir` (relative to the base) run as "." inside it, as the tool runs it.
  std::vector<Entry> walk_from(const fs::path& dir = "tree") {
    // Walking "." from inside makes entries read "./..."; the directory is restored before
    // returning so later steps see the old one.
    fs::current_path(base_ / dir);
    auto entries = walk(".");
    fs::current_path(old_cwd_);
    return entries;
  }
  // The yielded paths outside `.git`, directories marked with a trailing "/".
  std::set<std::string> paths(const fs::path& dir = "tree") {
    std::set<std::string> out;
    for (const auto& e : walk_from(dir)) {
      std::string p = e.path.string();
      // Drops everything below .git so the sets do not depend on what git init writes. "./.git"
      // itself has no "/" after it and stays.
      if (p.find("/.git/") != std::string::npos)
        continue;
      // The "/" mark tells a ".git" directory ("./.git/") from a worktree's ".git" file
      // ("./.git").
      out.insert(p + (e.is_dir ? "/" : ""));
    }
    return out;
  }

private:
  void save_env(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    // nullopt records an unset variable, so TearDown unsets it rather than setting it to an empty
    // string.
    saved_env_[name] = value ? std::optional<std::string>(value) : std::nullopt;
  }

  fs::path base_;
  fs::path old_cwd_;
  std::map<std::string, std::optional<std::string>> saved_env_;
};

using Paths = std::set<std::string>;

TEST_F(WalkTest, RootFirstEachDirectoryBeforeItsContents) {
  write("tree/a/b/c.txt");
  write("tree/a/d.txt");
  write("tree/e.txt");
  write("tree/.hidden/f.txt");
  auto entries = walk_from();
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries.front().path, fs::path("."));
  EXPECT_TRUE(entries.front().is_dir);
  std::map<std::string, std::size_t> index;
  for (std::size_t i = 0; i < entries.size(); ++i)
    index[entries[i].path.string()] = i;
  // Equal sizes mean no path was yielded twice.
  EXPECT_EQ(index.size(), entries.size()) << "each entry once";
  for (const auto& e : entries) {
    // Each entry's parent, such as "./a" for "./a/b", must come earlier. The root "." has an empty
    // parent and is skipped.
    fs::path parent = e.path.parent_path();
    if (!parent.empty()) {
      EXPECT_LT(index.at(parent.string()), index.at(e.path.string())) << e.path;
    }
  }
  // Depth first: the contents of "./a" follow it without anything else in between.
  std::size_t a = index.at("./a");
  for (const char* inside : {"./a/b", "./a/b/c.txt", "./a/d.txt"})
    EXPECT_LE(index.at(inside), a + 3) << inside;
  // Hidden directories are yielded and entered like any other.
  EXPECT_EQ(paths(), (Paths{"./", "./a/", "./a/b/", "./a/b/c.txt", "./a/d.txt", "./e.txt",
                            "./.hidden/", "./.hidden/f.txt"}));
}

TEST_F(WalkTest, SymbolicLinksAreYieldedButNotEntered) {
  write("outside/package.json");
  write("tree/real/x");
  mkdir("tree");
  fs::create_directory_symlink(tree() / "real", tree() / "link");
  fs::create_directory_symlink(tree().parent_path() / "outside", tree() / "out");
  fs::create_symlink(tree() / "real" / "x", tree() / "file-link");
  // Links carry no "/" mark and nothing beneath them appears, including the one leading outside
  // the tree.
  EXPECT_EQ(paths(), (Paths{"./", "./real/", "./real/x", "./link", "./out", "./file-link"}));
}

TEST_F(WalkTest, GitignoreCountsOnlyInsideARepository) {
  write("tree/.gitignore", "ignored/\n*.log\n");
  write("tree/ignored/package.json");
  write("tree/x.log");
  write("tree/kept/package.json");
  // No repository yet, so the .gitignore rules do not count.
  Paths outside = paths();
  EXPECT_TRUE(outside.count("./ignored/package.json"));
  EXPECT_TRUE(outside.count("./x.log"));

  // After git init the same rules prune "ignored" with its contents and hide x.log, while the
  // ignore file itself is still listed.
  git_init("tree");
  Paths inside = paths();
  EXPECT_FALSE(inside.count("./ignored/"));
  EXPECT_FALSE(inside.count("./ignored/package.json"));
  EXPECT_FALSE(inside.count("./x.log"));
  EXPECT_TRUE(inside.count("./kept/package.json"));
  EXPECT_TRUE(inside.count("./.gitignore"));
  // The repository's own directory is walked like any hidden one.
  auto all = walk_from();
  EXPECT_TRUE(std::any_of(all.begin(), all.end(), [](const Entry& e) {
    return e.path == fs::path("./.git/info") && e.is_dir;
  }));
}

TEST_F(WalkTest, DotIgnoreAlwaysCountsAndBeatsGitignore) {
  write("tree/.ignore", "skipped\n!wanted\n");
  write("tree/skipped/a");
  write("tree/wanted/a");
  write("tree/.gitignore", "wanted\n");
  // Without a repository only .ignore counts: "skipped" is gone, and .gitignore's "wanted" has no
  // effect.
  EXPECT_EQ(paths(), (Paths{"./", "./.ignore", "./.gitignore", "./wanted/", "./wanted/a"}));
  git_init("tree");
  // .gitignore excludes "wanted", but .ignore re-includes it and takes precedence.
  EXPECT_EQ(paths(),
            (Paths{"./", "./.ignore", "./.gitignore", "./wanted/", "./wanted/a", "./.git/"}));
}

TEST_F(WalkTest, NestedIgnoreFilesApplyBelowTheirDirectoryAndOverrideParents) {
  git_init("tree");
  write("tree/.gitignore", "*.txt\n/top-only\ndir/\n!dir/file\n");
  write("tree/keep.txt");
  write("tree/top-only");
  write("tree/sub/.gitignore", "!keep.txt\n/x\n");
  write("tree/sub/keep.txt");
  write("tree/sub/other.txt");
  write("tree/sub/top-only");
  write("tree/sub/x");
  write("tree/sub/deeper/x");
  write("tree/sub/deeper/keep.txt");
  write("tree/dir/file"); // re-included, but its directory is never entered
  // The top "*.txt" hides keep.txt and sub/other.txt. Sub's "!keep.txt" brings back keep.txt in
  // sub and in sub/deeper. "/top-only" is anchored at the tree, so sub/top-only stays. Sub's "/x"
  // hides sub/x but not sub/deeper/x.
  EXPECT_EQ(paths(),
            (Paths{"./", "./.git/", "./.gitignore", "./sub/", "./sub/.gitignore", "./sub/keep.txt",
                   "./sub/top-only", "./sub/deeper/", "./sub/deeper/x", "./sub/deeper/keep.txt"}));
}

TEST_F(WalkTest, ExcludeAndGlobalExcludesInsideARepositoryOnly) {
  write("xdg/git/ignore", "global-*\n");
  write("tree/global-a");
  write("tree/plain");
  // The global file under XDG_CONFIG_HOME/git/ignore has no effect outside a repository.
  EXPECT_EQ(paths(), (Paths{"./", "./global-a", "./plain"}));

  git_init("tree");
  write("tree/.git/info/exclude", "excluded\n");
  write("tree/excluded/package.json");
  // Inside one, both the global pattern and .git/info/exclude apply, and "excluded" is pruned with
  // its contents.
  EXPECT_EQ(paths(), (Paths{"./", "./.git/", "./plain"}));
}

TEST_F(WalkTest, CoreExcludesFileReplacesTheDefaultGlobalFile) {
  git_init("tree");
  write("xdg/git/ignore", "by-default\n");
  write("home/.gitconfig", "[user]\n\tname = x\n[core]\n\texcludesFile = ~/my-excludes\n");
  write("home/my-excludes", "by-config\n");
  write("tree/by-default");
  write("tree/by-config");
  // core.excludesFile in ~/.gitconfig, with "~" taken from the test HOME, replaces xdg/git/ignore.
  // So by-config is hidden and by-default shows.
  EXPECT_EQ(paths(), (Paths{"./", "./.git/", "./by-default"}));

  // ~/.gitconfig overrides the XDG config file.
  write("xdg/git/config",
        "[core]\n\texcludesfile = " + (tree().parent_path() / "xdg/other").string() + "\n");
  write("xdg/other", "by-default\n");
  // With both config files setting the key, ~/.gitconfig still wins.
  EXPECT_EQ(paths(), (Paths{"./", "./.git/", "./by-default"}));
  fs::remove(tree().parent_path() / "home/.gitconfig");
  // Once ~/.gitconfig is gone, the XDG config's file, listing by-default, takes over.
  EXPECT_EQ(paths(), (Paths{"./", "./.git/", "./by-config"}));
}

TEST_F(WalkTest, IgnoreFilesOfParentDirectories) {
  // A repository around the root: its .gitignore, anchored at its own directory, counts.
  git_init("tree");
  write("tree/.gitignore", "/sub/anchored\nanywhere\n");
  write("tree/.ignore", "dot-ignored\n");
  write("tree/sub/anchored");
  write("tree/sub/anywhere");
  write("tree/sub/dot-ignored");
  write("tree/sub/kept");
  write("tree/sub/inner/anchored");
  // Walking from tree/sub, the parent's "/sub/anchored" is matched from tree, so it hides
  // sub/anchored but not inner/anchored. "anywhere" and the parent .ignore also apply.
  EXPECT_EQ(paths("tree/sub"), (Paths{"./", "./kept", "./inner/", "./inner/anchored"}));
}

TEST_F(WalkTest, ParentGitignoreOutsideTheRepositoryDoesNotCount) {
  write(".gitignore", "from-outside\n"); // the base directory holds no repository
  write(".ignore", "dot-outside\n");
  git_init("tree");
  write("tree/from-outside");
  write("tree/dot-outside");
  write("tree/kept");
  // The base's .gitignore lies outside the repository and is not used, but its .ignore still hides
  // dot-outside.
  EXPECT_EQ(paths(), (Paths{"./", "./.git/", "./from-outside", "./kept"}));
}

TEST_F(WalkTest, NestedRepositoryHasItsOwnRules) {
  git_init("tree");
  write("tree/.gitignore", "x\n");
  write("tree/x");
  git_init("tree/inner");
  write("tree/inner/x");
  // The outer "x" rule does not reach inner/x because inner is a repository with its own rules.
  EXPECT_EQ(paths(),
            (Paths{"./", "./.git/", "./.gitignore", "./inner/", "./inner/.git/", "./inner/x"}));
}

TEST_F(WalkTest, GitFileOfAWorktreeLeadsToItsExcludeFile) {
  write("real-git/info/exclude", "via-gitdir\n");
  write("tree/.git", "gitdir: ../real-git\n");
  write("tree/via-gitdir");
  write("tree/kept");
  // The .git file's "gitdir: ../real-git" is resolved from the tree's directory, and that
  // directory's info/exclude applies. The .git file itself is listed as a file.
  EXPECT_EQ(paths(), (Paths{"./", "./.git", "./kept"}));
}

TEST_F(WalkTest, UnreadableDirectoryIsSkippedSilently) {
  // Root bypasses permission checks, so "locked" would be readable and the expected set would not
  // hold.
  if (::geteuid() == 0)
    GTEST_SKIP() << "root reads every directory";
  write("tree/locked/hidden-inside");
  write("tree/open/a");
  fs::permissions(tree() / "locked", fs::perms::none);
  // "locked" is yielded but nothing inside it, and the walk carries on.
  EXPECT_EQ(paths(), (Paths{"./", "./locked/", "./open/", "./open/a"}));
}

TEST_F(WalkTest, UnreadableIgnoreFileIsSkipped) {
  write("tree/.ignore/not-a-file"); // a directory where an ignore file would be
  write("tree/a");
  // A directory named .ignore supplies no rules and is walked like any other directory.
  EXPECT_EQ(paths(), (Paths{"./", "./.ignore/", "./.ignore/not-a-file", "./a"}));
}

TEST_F(WalkTest, VisitorCanStopTheWalk) {
  write("tree/a/b/c");
  std::vector<std::string> seen;
  fs::current_path(tree());
  walk_each(".", [&seen](const Entry& e) {
    seen.push_back(e.path.string());
    // Returning false after the second entry stops the walk, so only "." and "./a" are seen;
    // TearDown restores the directory.
    return seen.size() < 2;
  });
  EXPECT_EQ(seen, (std::vector<std::string>{".", "./a"}));
}

TEST_F(WalkTest, MissingRootYieldsNothing) {
  // A root that does not exist yields no entries at all, not even itself.
  EXPECT_TRUE(walk(tree() / "missing").empty());
}

} // namespace
} // namespace bramix::walk
