// Manifests whose every look-up ends without a request: each ends at once, one after the other,
// and a long run of them must neither deepen the stack nor change the result.

#include "e2e/support.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace bramix::e2e {
namespace {

TEST(LargeManifest, TenThousandLocalAndGitSpecsCheckAsUpToDate) {
  constexpr int COUNT = 10'000;
  // Local paths, workspace and git addresses: none of them is asked of the registry.
  nlohmann::json dependencies = nlohmann::json::object();
  for (int i = 0; i < COUNT; ++i) {
    std::string name = "local-" + std::to_string(i);
    const std::string specs[] = {"file:./packages/" + name, "workspace:*",
                                 "git+https://127.0.0.1:9/o/" + name + ".git"};
    dependencies[name] = specs[i % 3];
  }
  TempDir tree;
  tree.write(
      "package.json",
      nlohmann::json{{"name", "large"}, {"version", "1.0.0"}, {"dependencies", dependencies}}.dump(
          2));
  RunResult run = run_bramix(tree.path(), {"check"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "── npm (package.json) ──\n  ✓ 10000 dependencies are up to date.\n");
  EXPECT_EQ(run.err, "");
}

} // namespace
} // namespace bramix::e2e
