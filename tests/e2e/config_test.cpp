// Configuration warnings from the real binary, with a temporary home and working directory.

#include "e2e/support.hpp"

#include <gtest/gtest.h>

namespace bramix::e2e {
namespace {

// Warnings come in layer order: the home file under its absolute path, then the working-directory
// file as ./.bramixrc, then the variables BRAMIX_PRESERVE_RANGE, BRAMIX_NPM_CONCURRENCY and
// BRAMIX_DOCKER_CONCURRENCY. A fractional number, a quoted number, "maybe", a leading space and 0
// are each rejected, and the command still exits 0.
TEST(Configuration, WarningsOfEveryLayerInOrder) {
  TempDir home;
  TempDir work;
  home.write(".bramixrc", R"({"npm_concurrency": 1.5})");
  work.write(".bramixrc", "npm_concurrency = \"4\"\n");
  const auto run = run_bramix(work.path(), {"list"},
                              {{"HOME", home.path().string()},
                               {"BRAMIX_DOCKER_CONCURRENCY", "0"},
                               {"BRAMIX_NPM_CONCURRENCY", " 4"},
                               {"BRAMIX_PRESERVE_RANGE", "maybe"}});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "  warning: failed to parse config file " +
                         (home.path() / ".bramixrc").string() +
                         "\n"
                         "  warning: failed to parse config file ./.bramixrc\n"
                         "  warning: invalid boolean for BRAMIX_PRESERVE_RANGE=maybe, ignoring\n"
                         "  warning: invalid positive integer for BRAMIX_NPM_CONCURRENCY= 4, "
                         "ignoring\n"
                         "  warning: invalid positive integer for BRAMIX_DOCKER_CONCURRENCY=0, "
                         "ignoring\n");
}

// A JSON object with a duplicated key fails to parse. When home is also the working directory the
// file is read twice and warned about twice, once per name; `--only none` keeps the check itself
// silent.
TEST(Configuration, HomeFileReadTwiceWhenItIsTheWorkingDirectory) {
  TempDir home;
  home.write(".bramixrc", R"({"npm_concurrency": 2, "npm_concurrency": 3})");
  const auto run =
      run_bramix(home.path(), {"check", "--only", "none"}, {{"HOME", home.path().string()}});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "  warning: failed to parse config file " +
                         (home.path() / ".bramixrc").string() +
                         "\n  warning: failed to parse config file ./.bramixrc\n");
}

// A valid home file gives no warning even though its npm_concurrency is 0, a value the environment
// variable rejects. A .bramixrc that is a directory is skipped silently, and "+8" and "TRUE" are
// accepted from the environment.
TEST(Configuration, ValidAndUnreadableFilesAreQuiet) {
  TempDir home;
  TempDir work;
  home.write(".bramixrc", "npm_concurrency = 0\npreserve_range = false\n");
  work.write(".bramixrc/inside", "a directory of that name");
  const auto run = run_bramix(work.path(), {"list"},
                              {{"HOME", home.path().string()},
                               {"BRAMIX_NPM_CONCURRENCY", "+8"},
                               {"BRAMIX_PRESERVE_RANGE", "TRUE"}});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
}

} // namespace
} // namespace bramix::e2e
