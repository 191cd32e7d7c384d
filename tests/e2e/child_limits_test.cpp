// Children that hang or flood, and viewers that linger, through the real binary. The fake
// `cargo`, `git` and viewers are shell scripts on the search path that note their pids, so the
// test can tell that none of them is left running.

#include "e2e/support.hpp"
#include "unit/async/process_state.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <signal.h>
#include <sys/resource.h>

namespace bramix::e2e {
namespace {

using Clock = std::chrono::steady_clock;

const fs::path FIXTURE = fs::path(BRAMIX_SOURCE_DIR) / "tests/e2e/fixtures/report";

class ChildLimits : public ::testing::Test {
protected:
  TempDir tree;
  TempDir bin;

  // A script on the search path; its own PATH reaches the system tools, ours only `bin`.
  void script(const std::string& name, const std::string& body) const {
    bin.write(name, "#!/bin/sh\nPATH=/usr/bin:/bin\nPIDS='" + pid_file().string() + "'\n" + body);
    fs::permissions(bin.path() / name, fs::perms::owner_all);
  }
  fs::path pid_file() const { return bin.path() / "pids"; }

  std::vector<int> noted_pids() const { return e2e::noted_pids(pid_file()); }
  void expect_none_running(const std::string& label) const {
    auto pids = noted_pids();
    EXPECT_FALSE(pids.empty()) << label << ": the script never ran";
    for (int pid : pids)
      EXPECT_TRUE(test::process_ends(pid)) << label << ": pid " << pid << " left running";
  }
  void kill_noted() const {
    for (int pid : noted_pids())
      ::kill(pid, SIGKILL);
    fs::remove(pid_file());
  }
  ~ChildLimits() override { kill_noted(); }

  RunResult run(const std::vector<std::string>& args, EnvMap env) {
    env["PATH"] = bin.path().string();
    auto started = Clock::now();
    auto result = run_bramix(tree.path(), args, env);
    elapsed = Clock::now() - started;
    return result;
  }
  Clock::duration elapsed{};
};

struct Misbehaviour {
  const char* name;
  std::string body;
  std::string deadline_ms; // the flood gets time enough to reach the cap on a busy machine
  std::string reason;      // what the warning of a look-up says about it
};

// Each notes its pids; the sleeping one also leaves a grandchild in its process group.
const std::vector<Misbehaviour> MISBEHAVIOURS = {
    {"sleeps", "echo $$ >> \"$PIDS\"\nsleep 600 & echo $! >> \"$PIDS\"\nwait\n", "1000",
     "took longer than the deadline of 1 s"},
    {"floods", "echo $$ >> \"$PIDS\"\nexec yes\n", "60000",
     "wrote more than 256 MiB to standard output"},
};

// The largest resident size of any child this test waited for, in MiB.
[[maybe_unused]] long peak_child_mib() {
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  return usage.ru_maxrss / 1024;
}

TEST_F(ChildLimits, CargoThatHangsOrFloodsGivesTheFindingAndIsGone) {
  tree.write("Cargo.toml", read_file(FIXTURE / "cargo/Cargo.toml"));
  FakeServer services(FIXTURE / "cargo/script.json");
  for (const auto& m : MISBEHAVIOURS) {
    script("cargo", m.body);
    auto result = run({"report", "-F", "text"}, {{"BRAMIX_CRATES_API_URL", services.url()},
                                                 {"BRAMIX_GITHUB_API_URL", services.url()},
                                                 {"BRAMIX_PROCESS_DEADLINE_MS", m.deadline_ms}});
    ASSERT_EQ(result.status, 0) << m.name << "\n" << result.err;
    EXPECT_NE(tree.read("bramix-report.txt")
                  .find("Could not evaluate full Cargo dependency tree maintenance status."),
              std::string::npos)
        << m.name;
    // A loose bound: without the deadline the sleeping cargo holds the report for ten minutes.
    EXPECT_LT(elapsed, std::chrono::seconds(120)) << m.name;
    expect_none_running(m.name);
    kill_noted();
  }
#if !defined(__SANITIZE_ADDRESS__)
  // The flood is capped at 256 MiB: far below what an unbounded capture takes in that time.
  EXPECT_LT(peak_child_mib(), 1024);
#endif
}

TEST_F(ChildLimits, GitThatHangsOrFloodsGivesTheLookupWarningAndIsGone) {
  tree.write(".github/workflows/ci.yml",
             "on: push\njobs:\n  a:\n    runs-on: x\n    steps:\n      - uses: octo/git-only@v1\n");
  tree.write("script.json", R"({"routes": {
    "/repos/octo/git-only/releases/latest": {"status": 404, "body": "{\"message\": \"Not Found\"}"},
    "/repos/octo/git-only/tags": {"json": []}}})");
  FakeServer api(tree.path() / "script.json");
  for (const auto& m : MISBEHAVIOURS) {
    script("git", m.body);
    auto result = run({"--only", "actions"}, {{"BRAMIX_GITHUB_API_URL", api.url()},
                                              {"BRAMIX_PROCESS_DEADLINE_MS", m.deadline_ms}});
    EXPECT_EQ(result.status, 0) << m.name << "\n" << result.err;
    EXPECT_EQ(result.err, "  warning: failed to check octo/git-only: git ls-remote failed for "
                          "octo/git-only: " +
                              m.reason + "\n")
        << m.name;
    EXPECT_LT(elapsed, std::chrono::seconds(120)) << m.name;
    expect_none_running(m.name);
    kill_noted();
  }
}

const std::string VIEWER_LOG = "viewer.log";

// A viewer that notes its pid, its address and where its three standard streams lead, says
// something on both streams, then stays open for a long time.
std::string slow_viewer(const fs::path& log) {
  return "echo $$ >> \"$PIDS\"\n"
         "streams=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)\n"
         "printf '%s\\n' \"$1\" \"$streams\" >> '" +
         log.string() +
         "'\n"
         "echo 'no method available' ; echo 'no method available' >&2\n"
         "exec sleep 600\n";
}

TEST_F(ChildLimits, ReportOpenStartsTheViewerWithoutWaitingForIt) {
  tree.write("package.json", read_file(FIXTURE / "tree/package.json"));
  FakeServer registry(FIXTURE / "script.json");
  const fs::path log = bin.path() / VIEWER_LOG;
  const std::string html = tree.path().string() + "/bramix-report.html";
  const std::string url = "file://" + html;
  const std::string streams = "/dev/null\n/dev/null\n/dev/null\n";
  const std::string opened = "  - bramix-report.html\n";
  const std::string not_opened =
      opened + "⚠ Could not auto-open report. Open one of the paths above manually.\n";
  struct Case {
    const char* name;
    EnvMap env;
    std::string shown_last; // how standard output ends
    std::string log;        // what the viewers noted
  };
  const std::vector<Case> cases = {
      {"slow xdg-open with a display and no system browser",
       {{"DISPLAY", ":0"}},
       opened,
       html + "\n" + streams},
      {"slow $BROWSER after one that fails at once",
       {{"BROWSER", "broken:slow-browser"}},
       opened,
       url + "\n" + streams},
      {"a failing $BROWSER, then an xdg-open that finds no method",
       {{"BROWSER", "broken"}},
       not_opened,
       ""},
  };
  script("slow-browser", slow_viewer(log));
  script("broken", "echo 'no method available'; echo 'no method available' >&2\nexit 3\n");
  for (const auto& c : cases) {
    script("xdg-open",
           c.shown_last == opened ? slow_viewer(log) : "echo 'no method available' >&2\nexit 4\n");
    fs::remove(log);
    EnvMap env = c.env;
    env["BRAMIX_NPM_REGISTRY_URL"] = registry.url();
    // Standard output is a pipe that run_bramix reads to its end.
    auto result = run({"report", "-F", "html", "--open"}, env);
    ASSERT_EQ(result.status, 0) << c.name << "\n" << result.err;
    EXPECT_TRUE(result.out.ends_with(c.shown_last)) << c.name << "\n" << result.out;
    EXPECT_EQ(result.out.find("no method"), std::string::npos) << c.name;
    EXPECT_EQ(result.err.find("no method"), std::string::npos) << c.name;
    EXPECT_EQ(fs::exists(log) ? read_file(log) : "", c.log) << c.name;
    // A loose bound: the viewer sleeps for ten minutes.
    EXPECT_LT(elapsed, std::chrono::seconds(10)) << c.name;
    kill_noted();
  }
}

} // namespace
} // namespace bramix::e2e
