// The npm plugin through the real binary against the fake registry: the table of a manifest that
// mixes sections, failures and peer conflicts, and the requests it sends.

#include "e2e/support.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <sstream>

namespace bramix::e2e {
namespace {

const fs::path FIXTURE = fs::path(BRAMIX_SOURCE_DIR) / "tests/e2e/fixtures/npm/mixed";

// A tree holding the fixture's manifest, with the fake registry serving its script.
struct MixedProject {
  TempDir tree;
  TempDir logs;
  FakeServer registry{FIXTURE / "script.json", logs.path() / "requests.jsonl"};

  MixedProject() { tree.write("package.json", read_file(FIXTURE / "package.json")); }

  RunResult run(const std::vector<std::string>& args, EnvMap env = {}) const {
    env.emplace("BRAMIX_NPM_REGISTRY_URL", registry.url());
    return run_bramix(tree.path(), args, env);
  }

  std::vector<nlohmann::json> requests() const {
    std::vector<nlohmann::json> out;
    std::istringstream lines(read_file(logs.path() / "requests.jsonl"));
    for (std::string line; std::getline(lines, line);)
      out.push_back(nlohmann::json::parse(line));
    return out;
  }
};

const EnvMap ONE_AT_A_TIME = {{"BRAMIX_NPM_CONCURRENCY", "1"}};

TEST(NpmCheck, PrintsTheTableWarningsAndCheckedLine) {
  MixedProject project;
  // One look-up at a time, so rows come in manifest order.
  auto run = project.run({"check"}, ONE_AT_A_TIME);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, read_file(FIXTURE / "check.out"));
  EXPECT_EQ(run.err, read_file(FIXTURE / "check.err"));
}

TEST(NpmCheck, AsksForTheAbbreviatedDocumentOfEveryEntryByItsWrittenName) {
  MixedProject project;
  auto run = project.run({});
  ASSERT_EQ(run.status, 0) << run.err;
  std::multiset<std::string> targets;
  for (const auto& request : project.requests()) {
    targets.insert(request["target"].get<std::string>());
    bool abbreviated = false;
    for (const auto& header : request["headers"])
      if (header[0] == "Accept")
        abbreviated = header[1] == "application/vnd.npm.install-v1+json";
    EXPECT_TRUE(abbreviated) << request.dump();
  }
  // The object member is not listed; the name in two sections is looked up twice; the scoped
  // name is not percent-encoded; the dist-tag is not asked for.
  EXPECT_EQ(targets,
            (std::multiset<std::string>{"/@scope/tool", "/broken", "/fsevents", "/left-pad",
                                        "/lodash", "/plugin-x", "/react", "/react-dom", "/shared",
                                        "/shared", "/typescript"}));
}

TEST(NpmCheck, RowsAtFullConcurrencyAreTheSameRows) {
  MixedProject project;
  auto run = project.run({});
  ASSERT_EQ(run.status, 0) << run.err;
  // Completion order may differ from run to run: it orders the rows and the names a note lists,
  // so lines are compared as a set, each note's names sorted.
  auto sorted_note = [](std::string line) {
    for (std::string_view mark : {"⚑ blocks ", "⚠ held back by "}) {
      auto at = line.find(mark);
      if (at == std::string::npos)
        continue;
      std::vector<std::string> names;
      std::istringstream list(line.substr(at + mark.size()));
      for (std::string name; std::getline(list, name, ',');)
        names.push_back(name.starts_with(' ') ? name.substr(1) : name);
      std::sort(names.begin(), names.end());
      line.resize(at + mark.size());
      for (std::size_t i = 0; i < names.size(); ++i)
        line += (i ? ", " : "") + names[i];
    }
    return line;
  };
  auto sorted_lines = [&](const std::string& text) {
    std::multiset<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
      lines.insert(sorted_note(line));
    return lines;
  };
  EXPECT_EQ(sorted_lines(run.out), sorted_lines(read_file(FIXTURE / "check.out")));
  EXPECT_EQ(sorted_lines(run.err), sorted_lines(read_file(FIXTURE / "check.err")));
}

TEST(NpmCheck, AManifestWithEverythingCurrentPrintsOneLine) {
  TempDir tree;
  tree.write("package.json", R"({"dependencies":{"lodash":"^4.0.0"},"devDependencies":[1]})");
  TempDir scripts;
  scripts.write("script.json",
                R"({"routes":{"/lodash":{"json":{"dist-tags":{"latest":"4.17.21"}}}}})");
  FakeServer registry(scripts.path() / "script.json");
  auto run = run_bramix(tree.path(), {}, {{"BRAMIX_NPM_REGISTRY_URL", registry.url()}});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "── npm (package.json) ──\n  ✓ 1 dependencies are up to date.\n");
  EXPECT_EQ(run.err, "");
}

} // namespace
} // namespace bramix::e2e
