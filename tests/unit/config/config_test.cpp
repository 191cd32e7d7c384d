/*
 * Exercises config::load end to end: each test builds a private home and working directory, writes
 * .bramixrc files and BRAMIX_ variables, then loads with the root "." and checks both the
 * resulting Config and the exact warning text captured from standard error. SetUp and TearDown
 * must bracket each test because they change process-wide state (the current directory, HOME and
 * six variables) that later tests would otherwise inherit. The expectations encode the layering:
 * defaults, then the home file, then the root file, then variables, with warnings printed in that
 * same layer order.
 */
#include "config/config.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace bramix {
namespace {

namespace fs = std::filesystem;

// Each variable the loader is tested against; SetUp and TearDown unset all of them so a value from
// the caller's environment or an earlier test cannot change a result.
constexpr const char* VARIABLES[] = {
    "BRAMIX_PRESERVE_RANGE",   "BRAMIX_CARGO_CONCURRENCY",          "BRAMIX_NPM_CONCURRENCY",
    "BRAMIX_PYPI_CONCURRENCY", "BRAMIX_GITHUB_ACTIONS_CONCURRENCY", "BRAMIX_DOCKER_CONCURRENCY"};

// A temporary home directory and working directory, with no BRAMIX_ variable set.
class ConfigLoad : public ::testing::Test {
protected:
  void SetUp() override {
    // The name joins the process id and the test name, so parallel test processes and different
    // tests in one process do not share a tree.
    base_ = fs::temp_directory_path() /
            ("bramix-config-" + std::to_string(getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears a tree left by an earlier run that stopped before TearDown, so the files a test
    // writes are the only ones present.
    fs::remove_all(base_);
    home_ = base_ / "home";
    work_ = base_ / "work";
    fs::create_directories(home_);
    fs::create_directories(work_);
    // Kept so TearDown can step out of work_ before base_, which contains it, is deleted.
    old_cwd_ = fs::current_path();
    fs::current_path(work_);
    // HOME may be unset; old_home_ then stays empty and TearDown unsets HOME instead of restoring
    // a value.
    if (const char* home = std::getenv("HOME")) {
      old_home_ = home;
    }
    // The home layer is read from HOME, so pointing it at the empty home_ keeps the user's own
    // file out of every result.
    setenv("HOME", home_.c_str(), 1);
    for (const char* name : VARIABLES) {
      unsetenv(name);
    }
  }

  void TearDown() override {
    // The working directory is restored first because work_ lies inside base_, which is removed at
    // the end.
    fs::current_path(old_cwd_);
    if (old_home_) {
      setenv("HOME", old_home_->c_str(), 1);
    } else {
      unsetenv("HOME");
    }
    for (const char* name : VARIABLES) {
      unsetenv(name);
    }
    fs::remove_all(base_);
  }

  // Binary mode writes the bytes unchanged, including non-UTF-8 bytes and a missing final newline;
  // the temporary stream is flushed and closed when the statement ends.
  static void write(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }

  // Loads with the root "." and returns the configuration; `warnings` gets standard error.
  Config load() {
    ::testing::internal::CaptureStderr();
    Config config = config::load(".");
    warnings = ::testing::internal::GetCapturedStderr();
    return config;
  }

  fs::path base_;
  fs::path home_;
  fs::path work_;
  fs::path old_cwd_;
  // Empty when HOME was not set before the test.
  std::optional<std::string> old_home_;
  std::string warnings;
};

TEST_F(ConfigLoad, DefaultsWithoutFilesOrVariables) {
  const Config config = load();
  EXPECT_EQ(warnings, "");
  EXPECT_EQ(config.cargo_concurrency, 5u);
  EXPECT_EQ(config.npm_concurrency, 16u);
  EXPECT_EQ(config.pypi_concurrency, 10u);
  EXPECT_EQ(config.github_actions_concurrency, 8u);
  EXPECT_EQ(config.docker_concurrency, 8u);
  EXPECT_TRUE(config.preserve_range);
}

// The home file is JSON and the root file TOML, so formats can differ between layers; npm 4 from
// home is replaced by 6 from the root, while docker 2 survives because the root file does not name
// it.
TEST_F(ConfigLoad, RootFileOverHomeFileOverDefaults) {
  write(home_ / ".bramixrc", R"({"npm_concurrency": 4, "docker_concurrency": 2})");
  write(work_ / ".bramixrc", "npm_concurrency = 6\npreserve_range = false\n");
  const Config config = load();
  EXPECT_EQ(warnings, "");
  EXPECT_EQ(config.npm_concurrency, 6u);
  EXPECT_EQ(config.docker_concurrency, 2u);
  EXPECT_EQ(config.cargo_concurrency, 5u);
  EXPECT_FALSE(config.preserve_range);
}

// Variables win over both files: cargo goes 3, then 7, then 9; preserve_range false from the root
// becomes true from "TRUE"; "+2" is accepted with its sign; pypi 4 comes through from the home
// file untouched.
TEST_F(ConfigLoad, VariablesOverFiles) {
  write(home_ / ".bramixrc", R"({"cargo_concurrency": 3, "pypi_concurrency": 4})");
  write(work_ / ".bramixrc", R"({"cargo_concurrency": 7, "preserve_range": false})");
  setenv("BRAMIX_CARGO_CONCURRENCY", "9", 1);
  setenv("BRAMIX_PRESERVE_RANGE", "TRUE", 1);
  setenv("BRAMIX_GITHUB_ACTIONS_CONCURRENCY", "+2", 1);
  const Config config = load();
  EXPECT_EQ(warnings, "");
  EXPECT_EQ(config.cargo_concurrency, 9u);
  EXPECT_EQ(config.pypi_concurrency, 4u);
  EXPECT_EQ(config.github_actions_concurrency, 2u);
  EXPECT_TRUE(config.preserve_range);
}

// A file zero is lifted to 1, but a variable zero is rejected with a warning, so docker keeps the
// file's value, itself raised to 1.
TEST_F(ConfigLoad, FileZeroIsRaisedToOneVariableZeroIsRejected) {
  write(work_ / ".bramixrc", R"({"npm_concurrency": 0, "docker_concurrency": 0})");
  setenv("BRAMIX_DOCKER_CONCURRENCY", "0", 1);
  const Config config = load();
  EXPECT_EQ(config.npm_concurrency, 1u);
  EXPECT_EQ(config.docker_concurrency, 1u);
  EXPECT_EQ(warnings,
            "  warning: invalid positive integer for BRAMIX_DOCKER_CONCURRENCY=0, ignoring\n");
}

// One bad member (-1) discards the whole root file, including its valid docker 3: npm stays 4 from
// home and docker falls back to the default 8.
TEST_F(ConfigLoad, InvalidFileContributesNothing) {
  write(home_ / ".bramixrc", R"({"npm_concurrency": 4})");
  write(work_ / ".bramixrc", R"({"docker_concurrency": 3, "npm_concurrency": -1})");
  const Config config = load();
  EXPECT_EQ(warnings, "  warning: failed to parse config file ./.bramixrc\n");
  EXPECT_EQ(config.npm_concurrency, 4u);
  EXPECT_EQ(config.docker_concurrency, 8u);
}

// Both files fail and every variable is malformed. File warnings come first, home under its full
// path before root as ./.bramixrc, then variables in a fixed order unrelated to the order they are
// set here; the last value is 2 to the 64th, one past the largest 64-bit value.
TEST_F(ConfigLoad, WarningsInLayerOrder) {
  write(home_ / ".bramixrc", "not = valid = anything");
  write(work_ / ".bramixrc", R"({"npm_concurrency": "4"})");
  setenv("BRAMIX_DOCKER_CONCURRENCY", "x", 1);
  setenv("BRAMIX_CARGO_CONCURRENCY", "-1", 1);
  setenv("BRAMIX_PYPI_CONCURRENCY", "1.5", 1);
  setenv("BRAMIX_NPM_CONCURRENCY", "", 1);
  setenv("BRAMIX_GITHUB_ACTIONS_CONCURRENCY", "18446744073709551616", 1);
  setenv("BRAMIX_PRESERVE_RANGE", "On", 1);
  const Config config = load();
  EXPECT_EQ(warnings,
            "  warning: failed to parse config file " + (home_ / ".bramixrc").string() + "\n" +
                "  warning: failed to parse config file ./.bramixrc\n"
                "  warning: invalid boolean for BRAMIX_PRESERVE_RANGE=On, ignoring\n"
                "  warning: invalid positive integer for BRAMIX_CARGO_CONCURRENCY=-1, ignoring\n"
                "  warning: invalid positive integer for BRAMIX_NPM_CONCURRENCY=, ignoring\n"
                "  warning: invalid positive integer for BRAMIX_PYPI_CONCURRENCY=1.5, ignoring\n"
                "  warning: invalid positive integer for "
                "BRAMIX_GITHUB_ACTIONS_CONCURRENCY=18446744073709551616, ignoring\n"
                "  warning: invalid positive integer for BRAMIX_DOCKER_CONCURRENCY=x, ignoring\n");
  // Nothing valid survived any layer, so the defaults remain.
  EXPECT_EQ(config.npm_concurrency, 16u);
  EXPECT_TRUE(config.preserve_range);
}

// With home_ as the working directory the same file serves as both layers and is reported twice,
// under each of its two names; the repeated key makes it invalid.
TEST_F(ConfigLoad, HomeAsWorkingDirectoryReadsTheFileTwice) {
  fs::current_path(home_);
  write(home_ / ".bramixrc", R"({"npm_concurrency": 3, "npm_concurrency": 4})");
  const Config config = load();
  EXPECT_EQ(warnings, "  warning: failed to parse config file " + (home_ / ".bramixrc").string() +
                          "\n  warning: failed to parse config file ./.bramixrc\n");
  EXPECT_EQ(config.npm_concurrency, 16u);
}

// A directory in place of the home file and a root file holding a byte that is not UTF-8 are both
// skipped without a warning, unlike text that fails to parse.
TEST_F(ConfigLoad, UnreadableFilesAreSilent) {
  fs::create_directory(home_ / ".bramixrc");
  write(work_ / ".bramixrc", "npm_concurrency = 4 # caf\xe9\n");
  const Config config = load();
  EXPECT_EQ(warnings, "");
  EXPECT_EQ(config.npm_concurrency, 16u);
}

TEST_F(ConfigLoad, PipeOfThatNameIsSkippedWithoutBlocking) {
  // A FIFO with no writer would block a plain open for reading; the loader must skip it quietly.
  ASSERT_EQ(mkfifo((work_ / ".bramixrc").c_str(), 0600), 0);
  const Config config = load();
  EXPECT_EQ(warnings, "");
  EXPECT_EQ(config.npm_concurrency, 16u);
}

// An empty root file is a valid, empty layer and leaves the home value 2 in place.
TEST_F(ConfigLoad, EmptyFileChangesNothing) {
  write(home_ / ".bramixrc", R"({"pypi_concurrency": 2})");
  write(work_ / ".bramixrc", "");
  const Config config = load();
  EXPECT_EQ(warnings, "");
  EXPECT_EQ(config.pypi_concurrency, 2u);
}

// The warning shows the home path's non-UTF-8 byte as U+FFFD, while the file itself is still found
// and read, as the parse failure on "{" proves.
TEST_F(ConfigLoad, NonUtf8HomeShownLossily) {
  const fs::path odd_home = base_ / "h\xff";
  fs::create_directories(odd_home);
  setenv("HOME", odd_home.c_str(), 1);
  write(odd_home / ".bramixrc", "{");
  load();
  EXPECT_EQ(warnings, "  warning: failed to parse config file " + base_.string() +
                          "/h\xEF\xBF\xBD/.bramixrc\n");
}

} // namespace
} // namespace bramix
