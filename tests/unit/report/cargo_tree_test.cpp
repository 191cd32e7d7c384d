/*
 * Covers the tree-wide Cargo scan: the breadth-first path search, the ecosystem check that gates
 * the scan, the argument list built for cargo metadata, and the whole
 * build_cargo_archived_findings pipeline. The CargoScanTest fixture writes a shell script named
 * cargo into a per-test temporary bin directory placed first on PATH. That script logs its
 * arguments and working directory, prints a chosen document and exits with a chosen status.
 * Archived state comes from fake GitHub repository answers, so each test controls both the
 * metadata and which repositories count as archived. It then checks the finding lines and the
 * requests sent.
 */
#include "platform/async/process.hpp"
#include "report/analysis.hpp"
#include "report/cargo_tree.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace bramix::report {
namespace {

namespace fs = std::filesystem;
using fake::Answer;
using testing::run;
using Strings = std::vector<std::string>;

// The graph holds a two-node cycle and a node reached by two routes. The shortest path wins across
// roots, as tool -> old beats app -> mid -> old. A root equal to the target gives a one-element
// path, and no roots or an unknown root gives nullopt.
TEST(ShortestDependencyPath, BreadthFirstFromTheRoots) {
  DependencyGraph graph{{"app", {"mid", "other"}}, {"mid", {"old"}},
                        {"other", {"mid2"}},       {"mid2", {"old"}},
                        {"cycle-a", {"cycle-b"}},  {"cycle-b", {"cycle-a", "deep"}},
                        {"tool", {"old"}}};
  struct Case {
    Strings roots;
    const char* target;
    std::optional<Strings> path;
  };
  const Case cases[] = {
      {{"app"}, "old", Strings{"app", "mid", "old"}},
      {{"app"}, "app", Strings{"app"}},
      {{"app", "tool"}, "old", Strings{"tool", "old"}},
      {{"app", "app"}, "old", Strings{"app", "mid", "old"}},
      {{"app", "app"}, "mid2", Strings{"app", "other", "mid2"}},
      {{"cycle-a"}, "deep", Strings{"cycle-a", "cycle-b", "deep"}},
      {{"cycle-a"}, "nowhere", std::nullopt},
      {{}, "old", std::nullopt},
      {{"ghost"}, "old", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(shortest_dependency_path(c.roots, graph, c.target), c.path) << c.target;
}

// Only the exact name cargo in any ASCII case counts; padding, suffixes, a shorter word and a
// non-ASCII letter all fail.
TEST(PluginSecurityFindings, OnlyTheFiveLettersOfCargo) {
  for (const char* yes : {"Cargo", "cargo", "CARGO", "cArGo"})
    EXPECT_TRUE(is_cargo_ecosystem(yes)) << yes;
  for (const char* no : {"npm", "cargo ", " cargo", "Cargo (Cargo.toml)", "carg", "cargö", ""})
    EXPECT_FALSE(is_cargo_ecosystem(no)) << no;
  // Any other name is answered at once, without the scan.
  const Findings* before = CARGO_ARCHIVED_FINDINGS.get();
  EXPECT_TRUE(run<Findings>([] { return plugin_security_findings("npm"); }).empty());
  EXPECT_TRUE(run<Findings>([] { return plugin_security_findings("Cargo (Cargo.toml)"); }).empty());
  EXPECT_EQ(CARGO_ARCHIVED_FINDINGS.get(), before);
}

// A `cargo` of our own first on the search path: it logs its arguments, prints a document and
// exits with a chosen status.
class CargoScanTest : public testing::FakeServicesTest {
protected:
  void SetUp() override {
    FakeServicesTest::SetUp();
    // The directory name holds the process id and the test name, so concurrent processes and tests
    // use separate trees. Leftovers from an earlier run are removed first.
    dir_ = fs::temp_directory_path() /
           ("bramix-cargo-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "bin");
    old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
  }
  void TearDown() override {
    ::setenv("PATH", old_path_.c_str(), 1);
    fs::remove_all(dir_);
    FakeServicesTest::TearDown();
  }

  // Each call rewrites both the script and its output file, so one test can switch documents
  // between scans. The log and cwd files are appended to, one line per run.
  void fake_cargo(const std::string& output, int status = 0) {
    std::ofstream(dir_ / "out.json") << output;
    fs::path script = dir_ / "bin" / "cargo";
    // The script records "$@" and the physical working directory, prints out.json and writes noise
    // to stderr. The expected findings show that stderr text is not read as metadata.
    std::ofstream(script) << "#!/bin/sh\necho \"$@\" >> '" << (dir_ / "log").string()
                          << "'\npwd -P >> '" << (dir_ / "cwd").string() << "'\ncat '"
                          << (dir_ / "out.json").string() << "'\necho noise >&2\nexit " << status
                          << "\n";
    // Owner read, write and execute, so PATH lookup can run the script.
    fs::permissions(script, fs::perms::owner_all);
    ::setenv("PATH", ((dir_ / "bin").string() + ":" + old_path_).c_str(), 1);
  }

  Strings lines_of(const fs::path& file) const {
    Strings lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
      lines.push_back(line);
    return lines;
  }
  Strings cargo_runs() const { return lines_of(dir_ / "log"); }
  Strings cargo_dirs() const { return lines_of(dir_ / "cwd"); }

  // Calls the scan itself rather than the shared cell, so each call runs cargo again with the
  // current fake output.
  Findings scan() {
    return run<Findings>([] { return build_cargo_archived_findings(); });
  }

  // Registers a repository document whose archived field is the given flag.
  void archived(const std::string& owner_repo, bool flag) {
    server.add("/repos/" + owner_repo, Answer::json(std::string(R"({"archived":)") +
                                                    (flag ? "true" : "false") + R"(,"id":1})"));
  }

  fs::path dir_;
  std::string old_path_;
};

// In this document, app is the only workspace member, and mid points back to app to form a cycle.
// old and Older name the same GitHub repository in different spellings. far is hosted off GitHub,
// and deep's URL carries a /tree/main suffix.
constexpr const char* TREE = R"({
  "packages": [
    {"id": "app 0.1.0", "name": "app", "version": "0.1.0", "repository": null},
    {"id": "mid 1.0.0", "name": "mid", "version": "1.0.0"},
    {"id": "old 2.0.0", "name": "old", "version": "2.0.0",
     "repository": "git+https://github.com/o/old.git"},
    {"id": "Older 0.3.0", "name": "Older", "version": "0.3.0",
     "repository": "https://github.com/o/old/"},
    {"id": "live 1.0.0", "name": "live", "version": "1.0.0",
     "repository": "https://github.com/o/live"},
    {"id": "far 1.0.0", "name": "far", "version": "1.0.0",
     "repository": "https://gitlab.com/o/far"},
    {"id": "deep 1.0.0", "name": "deep", "version": "1.0.0",
     "repository": "https://github.com/o/deep/tree/main"}
  ],
  "workspace_members": ["app 0.1.0"],
  "resolve": {"nodes": [
    {"id": "app 0.1.0", "deps": [{"pkg": "mid 1.0.0"}, {"pkg": "live 1.0.0"}]},
    {"id": "mid 1.0.0", "deps": [{"pkg": "old 2.0.0"}, {"pkg": "app 0.1.0"}]},
    {"id": "old 2.0.0", "deps": [{"pkg": "Older 0.3.0"}]}
  ]}
})";

TEST_F(CargoScanTest, ArchivedPackagesWithTheirShortestPaths) {
  fake_cargo(TREE);
  fs::create_directories(dir_ / "tree");
  std::ofstream(dir_ / "tree/Cargo.toml") << "[package]\n";
  const fs::path before = fs::current_path();
  fs::current_path(dir_ / "tree");
  archived("o/old", true);
  archived("o/live", false);
  archived("o/deep", false);
  Findings findings = scan();
  const fs::path tree = fs::current_path();
  fs::current_path(before);
  // Both packages of the archived repository are reported, with the lines in byte order, so
  // "Older" precedes "old".
  EXPECT_EQ(findings,
            (Strings{"Archived crate detected: Older 0.3.0 via app -> mid -> old -> Older",
                     "Archived crate detected: old 2.0.0 via app -> mid -> old"}));
  // The manifest path is the absolute path of the Cargo.toml in the directory the scan started
  // from.
  EXPECT_EQ(cargo_runs(), (Strings{"metadata --format-version 1 --locked --manifest-path " +
                                   (tree / "Cargo.toml").string()}));
  // Run from "/", so no configuration file of the scanned tree applies.
  EXPECT_EQ(cargo_dirs(), (Strings{"/"}));
  // One request per distinct repository (a tree path names its repository); other hosts are
  // never asked.
  EXPECT_EQ(server.requests_to("/repos/o/old").size(), 1U);
  EXPECT_EQ(server.requests_to("/repos/o/live").size(), 1U);
  EXPECT_EQ(server.requests_to("/repos/o/deep").size(), 1U);
  // Three requests in all: app and mid have no repository, and far is not on GitHub.
  EXPECT_EQ(server.requests().size(), 3U);
}

// Cargo is told the manifest it would find itself from the working directory: the nearest
// Cargo.toml at or above it.
TEST(CargoMetadataArgv, TheNearestManifestUpwards) {
  const fs::path tree = fs::temp_directory_path() / ("bramix-argv-" + std::to_string(::getpid()));
  fs::remove_all(tree);
  fs::create_directories(tree / "ws/crates/a/src");
  fs::create_directories(tree / "bare/deeper");
  std::ofstream(tree / "ws/Cargo.toml") << "[workspace]\n";
  std::ofstream(tree / "ws/crates/a/Cargo.toml") << "[package]\n";
  struct Case {
    fs::path dir;
    fs::path manifest;
  };
  const Case cases[] = {
      {tree / "ws", tree / "ws/Cargo.toml"},
      {tree / "ws/crates", tree / "ws/Cargo.toml"},
      {tree / "ws/crates/a/src", tree / "ws/crates/a/Cargo.toml"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(cargo_metadata_argv(c.dir),
              (Strings{"cargo", "metadata", "--format-version", "1", "--locked", "--manifest-path",
                       c.manifest.string()}))
        << c.dir;
  // With none above, the working directory's own (missing) manifest: cargo says it is missing.
  bool none_above = true;
  // Walks from the temporary tree up to the filesystem root. The last check is meaningful only
  // when no ancestor holds a Cargo.toml.
  for (fs::path at = tree; at != at.parent_path(); at = at.parent_path())
    none_above = none_above && !fs::exists(at.parent_path() / "Cargo.toml");
  if (none_above) {
    EXPECT_EQ(cargo_metadata_argv(tree / "bare/deeper").back(),
              (tree / "bare/deeper/Cargo.toml").string());
  }
  fs::remove_all(tree);
}

// Each document shape decides the roots and paths. Without resolve there is no path. A member that
// is itself archived gets a one-name path, and with no members every package is a root. A member
// id with no package entry is named "unknown". The first listed member wins a tie, and identical
// lines are written once.
TEST_F(CargoScanTest, RootsAndPathsFromTheDocumentShape) {
  struct Case {
    const char* name;
    const char* document;
    Strings findings;
  };
  const Case cases[] = {
      {"no resolve",
       R"({"packages":[{"id":"a","name":"a","version":"1"},
          {"id":"z","name":"z","version":"2","repository":"https://github.com/o/old"}],
          "workspace_members":["a"]})",
       {"Archived crate detected: z 2 (path unavailable)"}},
      {"null resolve, member archived",
       R"({"packages":[{"id":"z","name":"z","version":"2","repository":"https://github.com/o/old"}],
          "workspace_members":["z"],"resolve":null})",
       {"Archived crate detected: z 2 via z"}},
      {"no members: every package a root",
       R"({"packages":[{"id":"a","name":"a","version":"1"},
          {"id":"z","name":"z","version":"2","repository":"https://github.com/o/old"}],
          "resolve":{"nodes":[{"id":"a","deps":[{"pkg":"z"}]}]}})",
       {"Archived crate detected: z 2 via z"}},
      {"member without package entry",
       R"({"packages":[{"id":"z","name":"z","version":"2","repository":"https://github.com/o/old"}],
          "workspace_members":["ghost"],"resolve":{"nodes":[{"id":"ghost","deps":[{"pkg":"z"}]}]}})",
       {"Archived crate detected: z 2 via unknown -> z"}},
      {"first root wins",
       R"({"packages":[{"id":"r1","name":"r1","version":"1"},{"id":"r2","name":"r2","version":"1"},
          {"id":"z","name":"z","version":"2","repository":"https://github.com/o/old"}],
          "workspace_members":["r2","r1"],
          "resolve":{"nodes":[{"id":"r1","deps":[{"pkg":"z"}]},{"id":"r2","deps":[{"pkg":"z"}]}]}})",
       {"Archived crate detected: z 2 via r2 -> z"}},
      {"array forms, duplicate lines once",
       R"([[["z","z","2","https://github.com/o/old"],["z2","z","2","https://github.com/o/old"]],
          [],[[["a",[["z"]]]]]])",
       {"Archived crate detected: z 2 via z"}},
      {"empty object", "{}", {}},
  };
  archived("o/old", true);
  for (const Case& c : cases) {
    fake_cargo(c.document);
    reset_github_memo();
    EXPECT_EQ(scan(), c.findings) << c.name;
  }
}

// A chain of crates, each archived: a path of up to 32 packages is written whole, a longer one
// as its first and last 16 names.
TEST_F(CargoScanTest, LongPathsKeepTheirEnds) {
  // Builds a chain c0 -> c1 -> ... -> c39, where the last node points to c40, which has no package
  // entry.
  std::string packages, nodes;
  for (int i = 0; i < 40; ++i) {
    const std::string id = "c" + std::to_string(i);
    packages += std::string(i ? "," : "") + R"({"id":")" + id + R"(","name":")" + id +
                R"(","version":"1","repository":"https://github.com/o/old"})";
    nodes += std::string(i ? "," : "") + R"({"id":")" + id + R"(","deps":[{"pkg":"c)" +
             std::to_string(i + 1) + R"("}]})";
  }
  fake_cargo(R"({"packages":[)" + packages +
             R"(],"workspace_members":["c0"],"resolve":{"nodes":[)" + nodes + "]}}");
  archived("o/old", true);
  auto names = [](int from, int to) {
    std::string joined;
    for (int i = from; i < to; ++i)
      joined += (i > from ? " -> c" : "c") + std::to_string(i);
    return joined;
  };
  Findings findings = scan();
  std::map<std::string, std::string> by_crate;
  for (const std::string& line : findings) {
    const std::string head = "Archived crate detected: ";
    ASSERT_TRUE(line.starts_with(head)) << line;
    // The key is the crate name between the fixed prefix and the next space.
    by_crate[line.substr(head.size(), line.find(' ', head.size()) - head.size())] = line;
  }
  ASSERT_EQ(by_crate.size(), 40U);
  EXPECT_EQ(by_crate["c0"], "Archived crate detected: c0 1 via c0");
  EXPECT_EQ(by_crate["c31"], "Archived crate detected: c31 1 via " + names(0, 32));
  // c32's path has 33 names: c0 to c15, an ellipsis, then c17 to c32, so only c16 is dropped. For
  // c39, c16 to c23 are dropped.
  EXPECT_EQ(by_crate["c32"],
            "Archived crate detected: c32 1 via " + names(0, 16) + " -> … -> " + names(17, 33));
  EXPECT_EQ(by_crate["c39"],
            "Archived crate detected: c39 1 via " + names(0, 16) + " -> … -> " + names(24, 40));
}

// A nonzero exit gives the evaluate line even with a valid document. An exit of 0 with empty,
// non-JSON or malformed output gives the parse line. Malformed here covers missing ids, null
// arrays, duplicate keys, short array rows and a second trailing document.
TEST_F(CargoScanTest, NoDocumentNoRequest) {
  constexpr const char* EVALUATE =
      "Could not evaluate full Cargo dependency tree maintenance status.";
  constexpr const char* PARSE = "Could not parse Cargo metadata for full dependency tree analysis.";
  struct Case {
    const char* output;
    int status;
    const char* line;
  };
  const Case cases[] = {
      {TREE, 101, EVALUATE},
      {"", 1, EVALUATE},
      {"not json", 0, PARSE},
      {"", 0, PARSE},
      {R"({"packages":[{"name":"a","version":"1"}]})", 0, PARSE},
      {R"({"packages":null})", 0, PARSE},
      {R"({"packages":[],"packages":[]})", 0, PARSE},
      {R"({"resolve":{"nodes":[{"deps":[]}]}})", 0, PARSE},
      {R"({"resolve":{"nodes":[{"id":"a","deps":[{}]}]}})", 0, PARSE},
      {R"({"resolve":{"nodes":null}})", 0, PARSE},
      {R"({"packages":[["a","a","1"]]})", 0, PARSE},
      {R"([[],[],null,1])", 0, PARSE},
      {R"({} {})", 0, PARSE},
  };
  for (const Case& c : cases) {
    fake_cargo(c.output, c.status);
    EXPECT_EQ(scan(), (Strings{c.line})) << c.output << " exit " << c.status;
  }
  // No failed scan reaches GitHub.
  EXPECT_TRUE(server.requests().empty());

  ::setenv("PATH", (dir_ / "empty").c_str(), 1);
  // With PATH naming a missing directory, cargo cannot start at all, which also gives the evaluate
  // line.
  EXPECT_EQ(scan(), (Strings{EVALUATE}));
}

// A 404, a 403 and a non-boolean archived value are each asked once and count as not archived. A
// 502 is tried three times. A 503 followed by success counts as archived, and the two spellings of
// o/recovers share those two requests.
TEST_F(CargoScanTest, RepositoriesWhoseStateCannotBeLearned) {
  const char* document = R"({"packages":[
      {"id":"a","name":"a","version":"1","repository":"https://github.com/o/gone"},
      {"id":"b","name":"b","version":"1","repository":"https://github.com/o/denied"},
      {"id":"d","name":"d","version":"1","repository":"https://github.com/o/down"},
      {"id":"e","name":"e","version":"1","repository":"https://github.com/o/odd"},
      {"id":"f","name":"f","version":"1","repository":"https://github.com/o/recovers"},
      {"id":"g","name":"g","version":"1","repository":"https://github.com/o/recovers/"}]})";
  fake_cargo(document);
  server.add("/repos/o/gone", Answer::with(404, R"({"message":"Not Found"})"));
  server.add("/repos/o/denied", Answer::with(403, R"({"message":"rate limit"})"));
  server.add("/repos/o/down", Answer::with(502, "bad gateway"));
  server.add("/repos/o/odd", Answer::json(R"({"archived":"yes"})"));
  server.add_sequence("/repos/o/recovers",
                      {Answer::with(503, "busy"), Answer::json(R"({"archived":true})")});
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(scan(),
            (Strings{"Archived crate detected: f 1 via f", "Archived crate detected: g 1 via g"}));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(server.requests_to("/repos/o/gone").size(), 1U);
  EXPECT_EQ(server.requests_to("/repos/o/denied").size(), 1U);
  EXPECT_EQ(server.requests_to("/repos/o/down").size(), 3U);
  EXPECT_EQ(server.requests_to("/repos/o/odd").size(), 1U);
  EXPECT_EQ(server.requests_to("/repos/o/recovers").size(), 2U);
  // The three tries of a busy repository are spaced by the retry delays.
  auto down = server.requests_to("/repos/o/down");
  // The first and third tries are at least 700 ms apart.
  EXPECT_GE(down[2].time - down[0].time, std::chrono::milliseconds(700));
}

// Skipped once the cell is filled, since the analyses would then reuse that result instead of
// running this fake cargo.
TEST_F(CargoScanTest, TenCargoAnalysesShareOneScan) {
  if (CARGO_ARCHIVED_FINDINGS.get() != nullptr)
    GTEST_SKIP() << "the findings cell was filled earlier in this process";
  fake_cargo(TREE);
  archived("o/old", true);
  archived("o/live", false);
  std::vector<Dependency> deps;
  for (int i = 0; i < 10; ++i) {
    deps.push_back(listed_dependency("crate" + std::to_string(i), "1.0.0", DependencyKind::Normal));
    deps.back().latest = "1.0.1";
  }
  auto reports =
      run<std::vector<DependencyReport>>([&] { return build_dependency_reports(deps, "Cargo"); });
  ASSERT_EQ(reports.size(), 10U);
  Findings expected{"Archived crate detected: Older 0.3.0 via app -> mid -> old -> Older",
                    "Archived crate detected: old 2.0.0 via app -> mid -> old"};
  // One list, held by every report, not a copy in each.
  Findings tree_wide = run<Findings>([] { return plugin_security_findings("cargo"); });
  EXPECT_EQ(tree_wide, expected);
  for (const DependencyReport& report : reports) {
    EXPECT_EQ(report.security_findings, expected) << report.name;
    // The same address in every report shows that they all share the one stored list.
    EXPECT_EQ(&report.security_findings.lines(), &tree_wide.lines()) << report.name;
  }
  // Ten analyses cost one cargo run and one request per repository.
  EXPECT_EQ(cargo_runs().size(), 1U);
  EXPECT_EQ(server.requests_to("/repos/o/old").size(), 1U);
}

// The real Cargo tool on a workspace of path crates: no network, no registry.
TEST_F(CargoScanTest, RealCargoOnPathCrates) {
  ::setenv("PATH", old_path_.c_str(), 1);
  fs::path ws = dir_ / "ws";
  auto write = [](const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
  };
  // The libraries lie outside the workspace directory, so they are no workspace members.
  write(ws / "Cargo.toml", "[package]\nname = \"app\"\nversion = \"0.1.0\"\nedition = "
                           "\"2021\"\n\n[dependencies]\nmid = { path = \"../mid\" }\n");
  write(dir_ / "mid/Cargo.toml", "[package]\nname = \"mid\"\nversion = \"0.2.0\"\nedition = "
                                 "\"2021\"\n\n[dependencies]\nold = { path = \"../old\" }\n");
  write(dir_ / "old/Cargo.toml",
        "[package]\nname = \"old\"\nversion = \"1.4.0\"\nedition = \"2021\"\nrepository = "
        "\"https://github.com/o/old\"\n");
  for (const fs::path& krate : {ws, dir_ / "mid", dir_ / "old"})
    write(krate / "src/lib.rs", "");
  ::setenv("CARGO_HOME", (dir_ / "cargo-home").c_str(), 1);
  ::setenv("CARGO_NET_OFFLINE", "true", 1);
  auto lock = async::run_process_blocking({"cargo", "generate-lockfile", "--offline"}, ws);
  // Skips when cargo cannot be started from the restored PATH.
  if (!lock)
    GTEST_SKIP() << "no cargo on the search path";
  ASSERT_EQ(lock->exit_code, 0) << lock->err;
  archived("o/old", true);
  fs::path before = fs::current_path();
  fs::current_path(ws);
  Findings findings = scan();
  fs::current_path(before);
  ::unsetenv("CARGO_HOME");
  ::unsetenv("CARGO_NET_OFFLINE");
  // old is no workspace member but is reached through mid's path dependency, and its version comes
  // from its own manifest.
  EXPECT_EQ(findings, (Strings{"Archived crate detected: old 1.4.0 via app -> mid -> old"}));
}

} // namespace
} // namespace bramix::report
