// A renamed crate and an npm alias are reported under their manifest key, but everything the
// report asks of a registry or links to names the package as it is published.

#include "e2e/support.hpp"

#include <gtest/gtest.h>

#include <map>

namespace bramix::e2e {
namespace {

// The fixture directory holds the manifest tree that SetUp copies and the script of replies the
// fake server gives.
const fs::path FIXTURE = fs::path(BRAMIX_SOURCE_DIR) / "tests/e2e/fixtures/report_renamed";

// The dependency blocks of a text report ("- {name}: …" up to the blank line), by name.
std::map<std::string, std::string> blocks_by_name(const std::string& report) {
  // Blocks are keyed by the text between "- " and the first ": ", so "- vue2: npm:vue@~2.6.0 ->
  // 3.4.0" is filed under "vue2"; emplace keeps the first block if a name repeats.
  std::map<std::string, std::string> out;
  std::size_t at = 0;
  // Only a "- " right after a newline starts a block, so nested "    - " lines stay inside their
  // entry.
  while ((at = report.find("\n- ", at)) != std::string::npos) {
    std::size_t start = at + 1;
    std::size_t end = report.find("\n\n", start);
    // With a blank line ahead, the length end - start + 1 keeps the first of its two newlines, so
    // "\n- a: 1\n    - x\n\n" yields "- a: 1\n    - x\n"; with none, npos takes the rest of the
    // report.
    std::string block = report.substr(start, end == std::string::npos ? end : end - start + 1);
    out.emplace(block.substr(2, block.find(": ") - 2), block);
    // The search resumes at the blank line, or at the end of the report when none was found, and
    // that search returns npos and ends the loop.
    at = end == std::string::npos ? report.size() : end;
  }
  return out;
}

class PublishedNames : public ::testing::Test {
protected:
  TempDir tree;
  TempDir bin; // an empty search path: no `cargo`, no viewer
  // Members are built in declaration order, so `bin` exists before this path is made from it.
  fs::path log = bin.path() / "requests.jsonl";
  std::unique_ptr<FakeServer> services;

  void SetUp() override {
    for (const char* file : {"Cargo.toml", "package.json"})
      tree.write(file, read_file(FIXTURE / "tree" / file));
    // One server answers for every registry and writes each request it receives to `log`, which
    // the second test reads back.
    services = std::make_unique<FakeServer>(FIXTURE / "script.json", log);
  }

  std::string report() {
    // PATH holds only the empty directory, so no external tool can answer in place of the fake
    // services.
    EnvMap env{{"PATH", bin.path().string()}};
    for (const char* name :
         {"BRAMIX_NPM_REGISTRY_URL", "BRAMIX_CRATES_API_URL", "BRAMIX_GITHUB_API_URL"})
      env.emplace(name, services->url());
    // With "-O out/r" and the text format, the report lands at out/r.txt, the path read below.
    RunResult run = run_bramix(tree.path(), {"report", "-F", "text", "-O", "out/r"}, env);
    // EXPECT rather than ASSERT lets the read still run, so a failed run also shows what was
    // written.
    EXPECT_EQ(run.status, 0) << run.err;
    return tree.read("out/r.txt");
  }
};

TEST_F(PublishedNames, TheReportNamesTheKeyAndLinksThePublishedPackage) {
  std::map<std::string, std::string> blocks = blocks_by_name(report());
  struct Case {
    std::string key;
    std::string heading;
    std::vector<std::string> lines; // each found in the block
  };
  // Each key is the manifest's name; every link and delta line below uses the published name it
  // stands for.
  const Case cases[] = {
      {"lsp-types",
       "- lsp-types: 0.11.0 -> 0.12.0 (feature)\n",
       {"    - SCM diff: https://github.com/gen/lsp-types/compare/0.11.0...0.12.0\n",
        "    - crates.io: https://crates.io/crates/gen-lsp-types\n",
        "    - Homepage: https://lsp.example/\n",
        "    - deps.dev: https://deps.dev/cargo/gen-lsp-types\n",
        "    - OSV: https://osv.dev/list?ecosystem=crates.io&q=gen-lsp-types\n",
        "    - changed: serde: ^1.0.0 -> ^1.0.200\n"}},
      {"futures03",
       "- futures03: 0.1.0 -> 0.3.31 (feature)\n",
       {"    - Releases: https://github.com/rust-lang/futures-rs/releases\n",
        "    - crates.io: https://crates.io/crates/futures\n",
        "    - deps.dev: https://deps.dev/cargo/futures\n", "    - added: futures-core@^0.3.31\n"}},
      {"string-width-cjs",
       "- string-width-cjs: npm:string-width@^4.2.0 -> 5.1.2 (breaking)\n",
       {"    - SCM diff: https://github.com/sindresorhus/string-width/compare/v4.2.0...v5.1.2\n",
        "    - npm package: https://www.npmjs.com/package/string-width\n",
        "    - Homepage: https://string-width.example/\n",
        "    - Snyk: https://security.snyk.io/package/npm/string-width\n",
        "    - Socket: https://socket.dev/npm/package/string-width\n",
        "    - added: eastasianwidth@^0.2.0\n", "    - changed: strip-ansi: ^6.0.1 -> ^7.0.1\n"}},
      // The alias's own text holds a "v" before its range: the core is the range's.
      {"vue2",
       "- vue2: npm:vue@~2.6.0 -> 3.4.0 (breaking)\n",
       {"    - SCM diff: https://github.com/vuejs/core/compare/v2.6.0...v3.4.0\n",
        "    - npm package: https://www.npmjs.com/package/vue\n",
        "    - added: @vue/shared@3.4.0\n"}},
      {"vue-shared2",
       "- vue-shared2: npm:@vue/shared@^2.0.0 -> 3.4.0 (breaking)\n",
       {"    - npm package: https://www.npmjs.com/package/@vue/shared\n",
        "    - Socket: https://socket.dev/npm/package/@vue/shared\n",
        "    - removed: old-helper@^1.0.0\n"}},
  };
  for (const Case& c : cases) {
    // ASSERT stops here, since indexing a missing key below would insert an empty block and hide
    // the cause.
    ASSERT_TRUE(blocks.contains(c.key)) << c.key;
    const std::string& block = blocks[c.key];
    EXPECT_TRUE(block.starts_with(c.heading)) << block;
    // Lines are searched anywhere in the block, so their order within it is not checked.
    for (const std::string& line : c.lines)
      EXPECT_NE(block.find(line), std::string::npos) << line << "in:\n" << block;
  }
}

TEST_F(PublishedNames, RegistriesAreAskedOnlyForThePublishedNames) {
  report();
  std::multiset<std::string> targets = logged_targets(log);
  // Every registry path under a published name, including each version's dependency list, must
  // have been requested at least once.
  for (const char* asked :
       {"/api/v1/crates/gen-lsp-types", "/api/v1/crates/gen-lsp-types/0.11.0/dependencies",
        "/api/v1/crates/gen-lsp-types/0.12.0/dependencies", "/api/v1/crates/futures",
        "/api/v1/crates/futures/0.1.0/dependencies", "/api/v1/crates/futures/0.3.31/dependencies",
        "/string-width", "/vue", "/@vue/shared"})
    EXPECT_TRUE(targets.contains(asked)) << asked;
  // Prefix tests run one way only: "/vue" does not start with "/vue2", so a published name is
  // never mistaken for its manifest key here.
  for (const std::string& target : targets)
    for (const char* key : {"/api/v1/crates/lsp-types", "/api/v1/crates/futures03",
                            "/string-width-cjs", "/vue2", "/vue-shared2", "/npm:"})
      EXPECT_FALSE(target.starts_with(key)) << target;
}

} // namespace
} // namespace bramix::e2e
