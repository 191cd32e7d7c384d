// `update --all` on small npm manifests against the fake registry, each case a fixture directory:
// package.json before, package.updated.json after, script.json for the registry, requests.txt the
// targets one check asks for (sorted). A second `check` finds everything up to date.
//   sources  git, tarball, shorthand, local and workspace entries: never asked, never rewritten
//   alias    "npm:{package}@{range}": the package is asked, the range alone is rewritten
//   admits   a kept range operator that would shut the new version out gives the bare version
//   dist-tags  "latest", "next", "canary", "beta", alone or after an alias: never asked, never
//              rewritten; "x" is a range and is asked
//   x-ranges  "3", "9.6", "8.x", "3.*", "10.2.x", "15.x.x", "4.3.X" keep their form at the new
//             version ("9.x", "11.7.x"); "*" admits everything and stays

#include "e2e/support.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>

namespace bramix::e2e {
namespace {

const fs::path FIXTURES = fs::path(BRAMIX_SOURCE_DIR) / "tests/e2e/fixtures/npm";

std::size_t entry_count(const fs::path& manifest) {
  auto root = nlohmann::json::parse(read_file(manifest));
  std::size_t count = 0;
  for (const char* section : {"dependencies", "devDependencies", "optionalDependencies"})
    if (root.contains(section))
      count += root[section].size();
  return count;
}

class NpmUpdateCase : public ::testing::TestWithParam<const char*> {};

TEST_P(NpmUpdateCase, WritesTheExpectedFileThenChecksUpToDate) {
  const fs::path fixture = FIXTURES / GetParam();
  TempDir tree;
  TempDir logs;
  tree.write("package.json", read_file(fixture / "package.json"));
  FakeServer registry(fixture / "script.json", logs.path() / "requests.jsonl");
  const EnvMap env = {{"BRAMIX_NPM_REGISTRY_URL", registry.url()}};

  auto update = run_bramix(tree.path(), {"update", "--all"}, env);
  EXPECT_EQ(update.status, 0) << update.err;
  EXPECT_EQ(update.err, "");
  EXPECT_EQ(tree.read("package.json"), read_file(fixture / "package.updated.json"));
  // The flow's check and the update's own.
  EXPECT_EQ(logged_targets(logs.path() / "requests.jsonl"),
            expected_targets(fixture / "requests.txt", 2));

  auto check = run_bramix(tree.path(), {"check"}, env);
  EXPECT_EQ(check.status, 0) << check.err;
  EXPECT_EQ(check.out, "── npm (package.json) ──\n  ✓ " +
                           std::to_string(entry_count(fixture / "package.json")) +
                           " dependencies are up to date.\n");
  EXPECT_EQ(check.err, "");
  EXPECT_EQ(logged_targets(logs.path() / "requests.jsonl"),
            expected_targets(fixture / "requests.txt", 3));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, NpmUpdateCase,
                         ::testing::Values("sources", "alias", "admits", "dist-tags", "x-ranges"));

} // namespace
} // namespace bramix::e2e
