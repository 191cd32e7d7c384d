// The report's project links and supply-chain delta through the real binary, against fake
// registries that serve the documents in the shapes the public registries use.

#include "e2e/support.hpp"

#include <gtest/gtest.h>

namespace bramix::e2e {
namespace {

const fs::path FIXTURES = fs::path(BRAMIX_SOURCE_DIR) / "tests/e2e/fixtures";

// The block of the text report that belongs to `name`, up to the blank line that ends it.
std::string dependency_block(const std::string& report, const std::string& name) {
  std::size_t start = report.find("\n- " + name + ": ");
  if (start == std::string::npos)
    return {};
  std::size_t end = report.find("\n\n", start + 1);
  return report.substr(start + 1, end == std::string::npos ? end : end - start);
}

struct Tree {
  TempDir dir;
  TempDir bin; // an empty search path: no `cargo`, no viewer
  fs::path log;
  std::unique_ptr<FakeServer> services;

  Tree(const std::string& fixture, std::initializer_list<const char*> files)
      : log(bin.path() / "requests.jsonl") {
    for (const char* file : files)
      dir.write(file, read_file(FIXTURES / fixture / "tree" / file));
    services = std::make_unique<FakeServer>(FIXTURES / fixture / "script.json", log);
  }

  std::string report() {
    EnvMap env;
    for (const char* name : {"BRAMIX_NPM_REGISTRY_URL", "BRAMIX_CRATES_API_URL", "BRAMIX_PYPI_URL",
                             "BRAMIX_GITHUB_API_URL"})
      env.emplace(name, services->url());
    env.emplace("PATH", bin.path().string());
    RunResult run = run_bramix(dir.path(), {"report", "-F", "text", "-O", "out/r"}, env);
    EXPECT_EQ(run.status, 0) << run.err;
    return dir.read("out/r.txt");
  }
};

TEST(ReportNpmLinks, FromTheVersionEntryElseTheVersionDocument) {
  Tree tree("report_links", {"package.json"});
  std::string text = tree.report();
  struct Case {
    std::string name;
    std::string links; // the lines from the first link group to the security links
  };
  const Case cases[] = {
      {"entry-pkg", "  Diff links:\n"
                    "    - SCM diff: https://github.com/o/entry/compare/v1.0.0...v2.0.0\n"
                    "    - npm package: https://www.npmjs.com/package/entry-pkg\n"
                    "  Changelog links:\n"
                    "    - Releases: https://github.com/o/entry/releases\n"
                    "    - Homepage: https://entry.example/\n"},
      {"doc-pkg", "  Diff links:\n"
                  "    - SCM diff: https://github.com/o/doc/compare/v1.0.0...v2.0.0\n"
                  "    - npm package: https://www.npmjs.com/package/doc-pkg\n"
                  "  Changelog links:\n"
                  "    - Releases: https://github.com/o/doc/releases\n"
                  "    - Homepage: https://doc.example/\n"},
      {"bare-pkg", "  Diff links:\n"
                   "    - npm package: https://www.npmjs.com/package/bare-pkg\n"},
  };
  for (const Case& c : cases) {
    std::string block = dependency_block(text, c.name);
    std::size_t from = block.find("  Diff links:\n");
    std::size_t to = block.find("  Security links:\n");
    ASSERT_NE(from, std::string::npos) << block;
    EXPECT_EQ(block.substr(from, to - from), c.links) << c.name;
  }
  // The version's own document is asked only where the package document held no repository;
  // each package document once.
  std::multiset<std::string> targets = logged_targets(tree.log);
  EXPECT_EQ(targets.count("/doc-pkg/2.0.0"), 1U);
  EXPECT_EQ(targets.count("/bare-pkg/2.0.0"), 1U);
  EXPECT_EQ(targets.count("/entry-pkg/2.0.0"), 0U);
  for (const char* document : {"/entry-pkg", "/doc-pkg", "/bare-pkg"})
    EXPECT_EQ(targets.count(document), 2U) << document; // the check's and the analysis's
}

TEST(ReportDelta, AComparisonThatCouldNotBeMadeSaysSo) {
  Tree tree("report_unread", {"package.json", "Cargo.toml", "requirements.txt"});
  std::string text = tree.report();
  struct Case {
    std::string name;
    std::string note;
  };
  const Case cases[] = {
      // The package document fails after the check had it.
      {"failing", "failing 1.0.0"},
      // One malformed version makes the whole document invalid.
      {"invalid", "invalid 1.0.0"},
      // The newest version has no entry in the document.
      {"unpublished", "unpublished 2.0.0"},
      // Cargo's usual requirement names no published version.
      {"serde", "serde 1.0"},
      {"requests", "requests 2.31.0"},
  };
  for (const Case& c : cases) {
    std::string block = dependency_block(text, c.name);
    EXPECT_NE(block.find("  Supply chain:\n    - Could not compare dependencies: " + c.note +
                         " could not be read.\n"),
              std::string::npos)
        << block;
    EXPECT_EQ(block.find("added: "), std::string::npos) << block;
    EXPECT_EQ(block.find("No transitive dependency changes detected"), std::string::npos) << block;
  }
  // Once the current version could not be read, the target's list is not asked for.
  std::multiset<std::string> targets = logged_targets(tree.log);
  EXPECT_EQ(targets.count("/api/v1/crates/serde/1.0/dependencies"), 1U);
  EXPECT_EQ(targets.count("/api/v1/crates/serde/2.0.0/dependencies"), 0U);
  EXPECT_EQ(targets.count("/pypi/requests/2.31.0/json"), 3U); // three attempts of a busy answer
}

} // namespace
} // namespace bramix::e2e
