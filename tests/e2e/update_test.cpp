// The update command through the real binary against the fake registry: `--all`, the rewrite of
// package.json, and what happens without a terminal for the picker.

#include "e2e/support.hpp"

#include <gtest/gtest.h>

namespace bramix::e2e {
namespace {

// The single-package fixture: its package.json, registry script and expected output files are
// shared by the mixed_project tests.
const fs::path FIXTURE = fs::path(BRAMIX_SOURCE_DIR) / "tests/e2e/fixtures/npm/mixed";
const fs::path PAIRS = fs::path(BRAMIX_SOURCE_DIR) / "tests/e2e/fixtures/npm/pairs";
// Passed to the runs whose whole standard output or standard error is compared against fixture
// files, so the tool makes one registry request at a time.
const EnvMap ONE_AT_A_TIME = {{"BRAMIX_NPM_CONCURRENCY", "1"}};

// The project tree and the registry script live in separate temporary directories, so the script
// file never shows up in the tree the tool walks.
struct Project {
  TempDir tree;
  TempDir scripts;
  std::unique_ptr<FakeServer> registry;

  // The FakeServer is built in the body and not as a member initializer, because members are
  // constructed before the body runs, and the script file has to be written first.
  Project(std::string_view manifest, std::string_view script) {
    tree.write("package.json", manifest);
    scripts.write("script.json", script);
    registry = std::make_unique<FakeServer>(scripts.path() / "script.json");
  }

  // env is taken by value so each run can add the registry URL without changing the caller's map.
  RunResult run(const std::vector<std::string>& args, EnvMap env = {}) const {
    env.emplace("BRAMIX_NPM_REGISTRY_URL", registry->url());
    return run_bramix(tree.path(), args, env);
  }
};

// Copies the fixture's manifest and script into a fresh Project, so a test may rewrite
// package.json without touching the fixture.
Project mixed_project() {
  return Project(read_file(FIXTURE / "package.json"), read_file(FIXTURE / "script.json"));
}

TEST(UpdateAll, RewritesEveryCandidateKeepingMemberOrder) {
  auto project = mixed_project();
  auto run = project.run({"update", "--all"}, ONE_AT_A_TIME);
  EXPECT_EQ(run.status, 0) << run.err;
  // The whole standard output, including the tables and the closing update line, must match the
  // fixture byte for byte.
  EXPECT_EQ(run.out, read_file(FIXTURE / "update-all.out"));
  // The check, then the fresh check of the update: each warns.
  std::string warnings = read_file(FIXTURE / "check.err");
  EXPECT_EQ(run.err, warnings + warnings);
  // The rewritten manifest must equal the fixture: ranges are updated and members keep their
  // original order.
  EXPECT_EQ(project.tree.read("package.json"), read_file(FIXTURE / "package.updated.json"));
}

TEST(UpdateAll, WithoutPreserveRangeWritesBareVersions) {
  // The workspace entry and the dist-tag name no registry version: neither is looked up nor
  // rewritten.
  Project project(R"({"dependencies":{"a":"^1.0.0","b":"workspace:~1.0.0","c":"next"}})",
                  R"({"routes":{"/a":{"json":{"dist-tags":{"latest":"2.0.0"}}},
                                "/b":{"json":{"dist-tags":{"latest":"2.0.0"}}},
                                "/c":{"json":{"dist-tags":{"latest":"2.0.0"}}}}})");
  // With range preservation off, "^1.0.0" becomes the bare "2.0.0" and not "^2.0.0".
  auto run = project.run({"update", "--all"}, {{"BRAMIX_PRESERVE_RANGE", "false"}});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(project.tree.read("package.json"),
            "{\n  \"dependencies\": {\n    \"a\": \"2.0.0\",\n    \"b\": \"workspace:~1.0.0\",\n"
            "    \"c\": \"next\"\n  }\n}\n");
}

// The route holds a sequence: the first request gets latest 2.0.0 and every later one gets 1.1.0,
// which "^1.0.0" already admits.
TEST(UpdateAll, RewritesTheFileEvenWhenTheFreshCheckFindsNothingToChange) {
  // The second answer no longer offers an upgrade: no entry changes, so no update is claimed,
  // but the file is written back in its pretty form.
  Project project(R"({"dependencies":{"a":"^1.0.0"},"n":1.50})",
                  R"({"routes":{"/a":[{"json":{"dist-tags":{"latest":"2.0.0"}}},
                                      {"json":{"dist-tags":{"latest":"1.1.0"}}}]}})");
  auto run = project.run({"update", "--all"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.find("Updated"), std::string::npos) << run.out;
  // The pretty rewrite also normalizes the number: 1.50 comes back as 1.5.
  EXPECT_EQ(project.tree.read("package.json"),
            "{\n  \"dependencies\": {\n    \"a\": \"^1.0.0\"\n  },\n  \"n\": 1.5\n}\n");
}

// Without --all, a project with no candidates needs no picker, so the command succeeds and leaves
// the file byte-identical.
TEST(Update, WithNothingToUpdatePrintsOnlyTheTables) {
  const char* manifest = R"({"dependencies":{"a":"^1.0.0"}})";
  Project project(manifest, R"({"routes":{"/a":{"json":{"dist-tags":{"latest":"1.2.0"}}}}})");
  auto run = project.run({"update"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "── npm (package.json) ──\n  ✓ 1 dependencies are up to date.\n");
  EXPECT_EQ(project.tree.read("package.json"), manifest);
}

// run_bramix gives the child no terminal, so the picker cannot start: the status is 1 and nothing
// is written.
TEST(Update, WithoutATerminalForThePickerEndsWithAnErrorAndWritesNothing) {
  auto project = mixed_project();
  auto run = project.run({"update"}, ONE_AT_A_TIME);
  EXPECT_EQ(run.status, 1);
  // The tables are shown; no key line, no picker.
  std::string expected_out = read_file(FIXTURE / "update-all.out");
  // Keeps the update-all output only up to the "Updated" line, which leaves just the tables
  // printed before the picker would start.
  expected_out.erase(expected_out.find("  ✓ Updated"));
  EXPECT_EQ(run.out, expected_out);
  EXPECT_EQ(run.err, read_file(FIXTURE / "check.err") +
                         "Error: the interactive picker needs a terminal (standard error and the "
                         "keyboard); use `bramix update --all` to apply every update without it\n");
  // The manifest must equal the fixture byte for byte, which shows that no pretty rewrite took
  // place either.
  EXPECT_EQ(project.tree.read("package.json"), read_file(FIXTURE / "package.json"));
}

TEST(Update, AManifestThatIsNoJsonEndsTheCommandBeforeAnyTable) {
  // The manifest is cut off after its first key, so it cannot be parsed; the script has no routes,
  // so any registry request would get a 404.
  Project project("{\"dependencies\": ", R"({"routes":{}})");
  auto run = project.run({"update", "--all"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("Error: failed to parse ./package.json"), std::string::npos) << run.err;
  // The broken manifest is left exactly as it was.
  EXPECT_EQ(project.tree.read("package.json"), "{\"dependencies\": ");
}

// Three pairs, in walk order: the root and web/ have candidates, web/lib/ is up to date.
struct PairsProject {
  TempDir tree;
  // The script here is a fixture file already on disk, so unlike Project the server can be a plain
  // member built from its path.
  FakeServer registry{PAIRS / "script.json"};

  PairsProject() {
    // Copies the three manifests of the fixture tree into the temporary tree at the same relative
    // paths.
    for (const char* at : {"package.json", "web/lib/package.json", "web/package.json"})
      tree.write(at, read_file(PAIRS / "tree" / at));
  }

  RunResult run(const std::vector<std::string>& args) const {
    EnvMap env = ONE_AT_A_TIME;
    env.emplace("BRAMIX_NPM_REGISTRY_URL", registry.url());
    return run_bramix(tree.path(), args, env);
  }
};

TEST(UpdatePairs, AllChecksEveryPairFirstThenUpdatesThoseWithCandidatesInTurn) {
  PairsProject project;
  auto run = project.run({"update", "--all"});
  EXPECT_EQ(run.status, 0) << run.err;
  // All three tables come first in walk order; the "Updated" lines follow, one for the root (2)
  // and then one for web (1).
  EXPECT_EQ(run.out, "── npm (package.json) ──\n"
                     "  2 updates available (0 up to date):\n\n"
                     "  dependencies:\n"
                     "    a  ^1.0.0  →  2.0.0\n"
                     "    b  ^1.0.0  →  2.0.0\n\n"
                     "── npm (package.json) [web] ──\n"
                     "  1 updates available (1 up to date):\n\n"
                     "  dependencies:\n"
                     "    c  ~1.0.0  →  1.5.0\n\n"
                     "── npm (package.json) [web/lib] ──\n"
                     "  ✓ 1 dependencies are up to date.\n"
                     "  ✓ Updated 2 dependencies.\n\n"
                     "  ✓ Updated 1 dependencies.\n\n");
  // The root keeps b before a, and the updated versions keep their caret range.
  EXPECT_EQ(project.tree.read("package.json"),
            "{\n  \"dependencies\": {\n    \"b\": \"^2.0.0\",\n    \"a\": \"^2.0.0\"\n  }\n}\n");
  // The up-to-date pair is not updated, so not even written back in pretty form.
  EXPECT_EQ(project.tree.read("web/lib/package.json"),
            read_file(PAIRS / "tree/web/lib/package.json"));
  EXPECT_EQ(project.tree.read("web/package.json"),
            "{\n  \"devDependencies\": {\n    \"a\": \"^2.0.0\"\n  },\n"
            "  \"dependencies\": {\n    \"c\": \"~1.5.0\"\n  }\n}\n");
}

// The filter keeps only "a": the root's b is no longer a candidate, web has nothing left to
// update, and web/lib has no dependency of that name at all.
TEST(UpdatePairs, AFilterPassesOnlyTheNamesItKeepsAndDropsPairsLeftWithoutCandidates) {
  PairsProject project;
  auto run = project.run({"update", "--all", "--filter", "a"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "── npm (package.json) ──\n"
                     "  1 updates available (0 up to date):\n\n"
                     "  dependencies:\n"
                     "    a  ^1.0.0  →  2.0.0\n\n"
                     "── npm (package.json) [web] ──\n"
                     "  ✓ 1 dependencies are up to date.\n"
                     "── npm (package.json) [web/lib] ──\n"
                     "  No dependencies found.\n"
                     "  ✓ Updated 1 dependencies.\n\n");
  // b is outside the filter, so it keeps ^1.0.0 while a is updated.
  EXPECT_EQ(project.tree.read("package.json"),
            "{\n  \"dependencies\": {\n    \"b\": \"^1.0.0\",\n    \"a\": \"^2.0.0\"\n  }\n}\n");
  // web has no candidate after the filter, so its manifest is not written back and stays
  // byte-identical.
  EXPECT_EQ(project.tree.read("web/package.json"), read_file(PAIRS / "tree/web/package.json"));
}

} // namespace
} // namespace bramix::e2e
