// The report command through the real binary against the fake npm registry.

#include "e2e/support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

namespace bramix::e2e {
namespace {

// The tree under this directory gives the root two candidates, web/ three and web/lib/ none, as
// the class comment says.
const fs::path FIXTURE = fs::path(BRAMIX_SOURCE_DIR) / "tests/e2e/fixtures/report";

// The root has two candidates, web/ three, web/lib/ none; nested, so the walk order is fixed.
class Report : public ::testing::Test {
protected:
  TempDir tree;
  TempDir bin;
  std::unique_ptr<FakeServer> registry;

  void SetUp() override {
    for (const char* at : {"package.json", "web/package.json", "web/lib/package.json"})
      tree.write(at, read_file(FIXTURE / "tree" / at));
    // This server is given no request log, unlike the one in the published-names test.
    registry = std::make_unique<FakeServer>(FIXTURE / "script.json");
  }

  // emplace never replaces a key the caller already set, so a test's own BRAMIX_NPM_REGISTRY_URL,
  // such as the unreachable one below, wins over the fake registry.
  RunResult report(std::vector<std::string> args, EnvMap env = {}) {
    args.insert(args.begin(), "report");
    env.emplace("BRAMIX_NPM_REGISTRY_URL", registry->url());
    env.emplace("BRAMIX_NPM_CONCURRENCY", "1");
    // Nothing on the search path can open a file unless a test puts it there.
    env.emplace("PATH", bin.path().string());
    return run_bramix(tree.path(), args, env);
  }

  // A viewer on the search path that records its name and arguments, one a line.
  void viewer(const std::string& name, int status = 0) {
    // The script appends its own name, then each argument on its own line, to viewer.log, and
    // exits with `status`; the tests read the log to see exactly which program got which
    // arguments.
    bin.write(name, "#!/bin/sh\nprintf '%s\\n' \"" + name + "\" \"$@\" >> '" +
                        (bin.path() / "viewer.log").string() + "'\nexit " + std::to_string(status) +
                        "\n");
    // Without the execute bit the file on PATH could not be run as a viewer.
    fs::permissions(bin.path() / name, fs::perms::owner_all);
  }

  std::string viewer_log() const { return read_file(bin.path() / "viewer.log"); }

  // The files below the tree that the run wrote, sorted.
  std::vector<std::string> reports() const {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(tree.path())) {
      auto rel = fs::relative(e.path(), tree.path()).string();
      if (e.is_regular_file() && rel.find("package.json") == std::string::npos)
        names.push_back(rel);
    }
    // Sorting makes the comparison independent of the order in which the directory walk returns
    // entries.
    std::sort(names.begin(), names.end());
    return names;
  }
};

// Shared stdout up to the list of written paths: 2 + 3 = 5 candidates, with web/lib reporting
// none. Tests append the listing they expect.
const std::string PAIRS_OUTPUT = "── npm (package.json) ──\n"
                                 "  • Building detailed report for 2 dependencies...\n"
                                 "  ✓ Done.\n\n"
                                 "── npm (package.json) [web] ──\n"
                                 "  • Building detailed report for 3 dependencies...\n"
                                 "  ✓ Done.\n\n"
                                 "── npm (package.json) [web/lib] ──\n"
                                 "  ✓ No upgrade candidates for report.\n\n"
                                 "✓ Generated report for 5 upgrade candidates:\n";

TEST_F(Report, TwoPairsWithCandidatesGiveOneReport) {
  auto run = report({});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, PAIRS_OUTPUT + "  - bramix-report.md\n");
  EXPECT_EQ(reports(), (std::vector<std::string>{"bramix-report.md"}));
  std::string md = tree.read("bramix-report.md");
  // ECMAScript "^" anchors at the start of the string, so the title must open the file; "tv\\_sec"
  // is the Markdown escape of the underscore.
  EXPECT_TRUE(std::regex_search(
      md,
      std::regex("^# bramix Upgrade Intelligence Report\n\nGenerated at: SystemTime \\{ "
                 "tv\\\\_sec: [0-9]+, tv\\\\_nsec: [0-9]+ \\}\n\n## npm \\(package.json\\)\n\n")))
      << md;
  auto root = md.find("## npm (package.json)\n");
  // The directory's brackets are escaped, as every value of the Markdown report is.
  auto web = md.find("## npm (package.json) \\[web\\]\n");
  ASSERT_NE(web, std::string::npos) << md;
  // The root pair's section must precede web's, matching the walk order.
  EXPECT_LT(root, web);
  // A pair without candidates gets no section at all.
  EXPECT_EQ(md.find("web/lib"), std::string::npos);
  // The analysis ran as npm's: the registry page is linked.
  for (const char* name : {"a", "b", "c", "d", "e"})
    EXPECT_NE(md.find(std::string("  - [npm package](https://www.npmjs.com/package/") + name),
              std::string::npos)
        << name << "\n"
        << md;
}

TEST_F(Report, NoCandidatesWritesNothing) {
  // The filter keeps only "f", which leaves no pair with a candidate, so no file is written.
  auto run = report({"--filter", "f"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "── npm (package.json) ──\n"
                     "  ✓ No upgrade candidates for report.\n\n"
                     "── npm (package.json) [web] ──\n"
                     "  ✓ No upgrade candidates for report.\n\n"
                     "── npm (package.json) [web/lib] ──\n"
                     "  ✓ No upgrade candidates for report.\n\n"
                     "No upgradable dependencies found, so no report was generated.\n");
  EXPECT_TRUE(reports().empty());
}

TEST_F(Report, FilterLeavingAPairWithoutCandidates) {
  auto run = report({"--filter", "c,d"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "── npm (package.json) ──\n"
                     "  ✓ No upgrade candidates for report.\n\n"
                     "── npm (package.json) [web] ──\n"
                     "  • Building detailed report for 2 dependencies...\n"
                     "  ✓ Done.\n\n"
                     "── npm (package.json) [web/lib] ──\n"
                     "  ✓ No upgrade candidates for report.\n\n"
                     "✓ Generated report for 2 upgrade candidates:\n"
                     "  - bramix-report.md\n");
  std::string md = tree.read("bramix-report.md");
  // The root pair lost every candidate to the filter, so it has no heading; e was filtered out of
  // web.
  EXPECT_EQ(md.find("## npm (package.json)\n"), std::string::npos);
  EXPECT_NE(md.find("### c\n"), std::string::npos);
  EXPECT_EQ(md.find("### e\n"), std::string::npos);
}

// Failed look-ups are said as the check flow says them, after the pair's warnings: a pair whose
// look-ups all failed has no candidate, and that is not reported as success.
TEST_F(Report, FailedLookupsAreNeverReportedAsSuccess) {
  struct Case {
    std::string label;
    EnvMap env;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"one of web's look-ups failed",
       {},
       "── npm (package.json) ──\n"
       "  • Building detailed report for 2 dependencies...\n"
       "  ✓ Done.\n\n"
       "── npm (package.json) [web] ──\n"
       "  ⚠ Checked 4/5 dependencies successfully (1 failed lookups).\n\n"
       "  • Building detailed report for 3 dependencies...\n"
       "  ✓ Done.\n\n"
       "── npm (package.json) [web/lib] ──\n"
       "  ✓ No upgrade candidates for report.\n\n"
       "✓ Generated report for 5 upgrade candidates:\n"
       "  - bramix-report.md\n"},
      {"the registry cannot be reached",
       {{"BRAMIX_NPM_REGISTRY_URL", "http://127.0.0.1:9"}},
       "── npm (package.json) ──\n"
       "  ⚠ Checked 0/2 dependencies successfully (2 failed lookups).\n\n"
       "── npm (package.json) [web] ──\n"
       "  ⚠ Checked 0/5 dependencies successfully (5 failed lookups).\n\n"
       "── npm (package.json) [web/lib] ──\n"
       "  ⚠ Checked 0/1 dependencies successfully (1 failed lookups).\n\n"
       "No upgradable dependencies found, so no report was generated.\n"},
  };
  // web now lists five dependencies; in the first case the fake registry answers four of them, and
  // the run still reports the three candidates it found.
  tree.write("web/package.json", R"({"dependencies": {"c": "~1.0.0", "d": "^1.0.0",
      "e": "1.0.0", "f": "^3.0.0", "missing": "^1.0.0"}})");
  // Port 9 on the loopback address refuses connections in the second case, so every look-up of
  // every pair fails.
  for (const Case& c : cases) {
    auto run = report({}, c.env);
    EXPECT_EQ(run.status, 0) << c.label << "\n" << run.err;
    EXPECT_EQ(run.out, c.out) << c.label;
    // Both cases must also write a per-dependency failure warning to stderr.
    EXPECT_NE(run.err.find("  warning: failed to check "), std::string::npos) << c.label;
  }
}

TEST_F(Report, FormatsAndOutputsChooseThePaths) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> listed;
    // An empty prefix always matches at position 0, so cases without one skip the content check.
    std::string first_begins = "";
  };
  // Repeated and split format flags merge into one file per format in first-seen order; a trailing
  // "/" names a directory holding default names; without -F, "-O notes.txt" keeps its name and
  // holds Markdown; otherwise the given extension is replaced, as "my.report" gives my.md and
  // my.txt.
  const std::vector<Case> cases = {
      {{"-F", "html,html", "--format", "markdown"}, {"bramix-report.html", "bramix-report.md"}},
      {{"-F", "text,pdf", "-O", "my reports/"},
       {"my reports/bramix-report.txt", "my reports/bramix-report.pdf"}},
      {{"-O", "notes.txt"}, {"notes.txt"}, "# bramix Upgrade Intelligence Report\n"},
      {{"-O", "summary", "-F", "html"}, {"summary.html"}, "<!DOCTYPE html>"},
      {{"-O", "out/2024/my.report", "-F", "markdown,text"}, {"out/2024/my.md", "out/2024/my.txt"}},
  };
  for (const auto& c : cases) {
    // Earlier cases' files are removed; directories they created remain, but reports() lists only
    // files.
    for (const auto& old : reports())
      fs::remove(tree.path() / old);
    auto run = report(c.args);
    ASSERT_EQ(run.status, 0) << run.err;
    std::string listing;
    for (const auto& p : c.listed)
      listing += "  - " + p + "\n";
    // stdout lists paths in format order, while the filesystem check compares sorted lists.
    EXPECT_EQ(run.out, PAIRS_OUTPUT + listing) << c.args.back();
    auto expected = c.listed;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(reports(), expected);
    // rfind(prefix, 0) == 0 is a starts-with test on the first listed file.
    EXPECT_EQ(tree.read(c.listed.front()).rfind(c.first_begins, 0), 0u) << c.listed.front();
  }
}

// The two failures of writing, each over the system's error; no report is put in place.
TEST_F(Report, WriteFailuresEndTheCommand) {
  // A regular file named "taken" and a directory named r.html make creating a directory and
  // writing a file fail.
  tree.write("taken", "x");
  fs::create_directories(tree.path() / "r.html/inside");
  struct Case {
    std::vector<std::string> args;
    std::string err;
    std::vector<std::string> after;
  };
  // The three cases hit EEXIST (17) on "taken/", ENOTDIR (20) under a file, and EISDIR (21) when
  // r.html is a directory.
  const std::vector<Case> cases = {
      {{"-O", "taken/"},
       "Error: failed to create taken/\n\nCaused by:\n    File exists (os error 17)\n",
       {"r.html/inside/", "taken"}},
      {{"-O", "taken/sub/r"},
       "Error: failed to create taken/sub\n\nCaused by:\n    Not a directory (os error 20)\n",
       {"r.html/inside/", "taken"}},
      {{"-O", "r", "-F", "markdown,html,text"},
       "Error: failed to write r.html\n\nCaused by:\n    Is a directory (os error 21)\n",
       {"r.html/inside/", "taken"}},
  };
  for (const auto& c : cases) {
    auto run = report(c.args);
    EXPECT_EQ(run.status, 1);
    // Progress lines are printed, but the summary and the path listing never are.
    EXPECT_EQ(run.out, PAIRS_OUTPUT.substr(0, PAIRS_OUTPUT.rfind("✓ Generated")));
    EXPECT_EQ(run.err, c.err);
    auto files = reports();
    // reports() skips directories, so the empty r.html/inside is added by hand to show it survives
    // each failed run.
    if (fs::is_directory(tree.path() / "r.html/inside"))
      files.push_back("r.html/inside/");
    std::sort(files.begin(), files.end());
    // args[1] is the -O value, which labels the case.
    EXPECT_EQ(files, c.after) << c.args[1];
  }
}

TEST_F(Report, OpenWithoutAViewerPrintsTheWarning) {
  auto run = report({"-F", "html", "--open"});
  ASSERT_EQ(run.status, 0) << run.err;
  // A failed auto-open is only a warning: the status stays 0.
  EXPECT_EQ(run.out, PAIRS_OUTPUT + "  - bramix-report.html\n"
                                    "⚠ Could not auto-open report. Open one of the paths above "
                                    "manually.\n");
  // Without --open nothing is tried and nothing is said.
  viewer("xdg-open");
  run = report({"-F", "html"});
  EXPECT_EQ(run.out, PAIRS_OUTPUT + "  - bramix-report.html\n");
  EXPECT_FALSE(fs::exists(bin.path() / "viewer.log"));
}

TEST_F(Report, OpenHandsTheFileToTheViewer) {
  // The space and "#" force percent-encoding in the URL (%20, %23), while xdg-open is given the
  // plain filesystem path.
  const std::string dir = (tree.path() / "a b#1").string();
  const std::string url = "file://" + tree.path().string() + "/a%20b%231/bramix-report.html";
  struct Case {
    std::string name;
    EnvMap env;
    std::string log;
  };
  // BROWSER's "%s" is replaced by the URL and the value split into arguments; with DISPLAY set,
  // x-www-browser gets the URL; otherwise xdg-open gets the path.
  const std::vector<Case> cases = {
      {"BROWSER", {{"BROWSER", "view --tab=%s"}}, "view\n--tab=" + url + "\n"},
      {"system browser with a display", {{"DISPLAY", ":0"}}, "x-www-browser\n" + url + "\n"},
      {"xdg-open", {}, "xdg-open\n" + dir + "/bramix-report.html\n"},
  };
  // All three viewers are on PATH in every case, so only the environment decides which one runs.
  viewer("view");
  viewer("x-www-browser");
  viewer("xdg-open");
  for (const auto& c : cases) {
    // The log is cleared each time so it holds just this run's lines.
    fs::remove(bin.path() / "viewer.log");
    auto run = report({"-F", "markdown,html", "-O", "a b#1/", "--open"}, c.env);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, PAIRS_OUTPUT + "  - a b#1/bramix-report.md\n  - a b#1/bramix-report.html\n")
        << c.name;
    // Only the HTML report is handed to the viewer, though the Markdown file is listed first.
    EXPECT_EQ(viewer_log(), c.log) << c.name;
  }
}

} // namespace
} // namespace bramix::e2e
