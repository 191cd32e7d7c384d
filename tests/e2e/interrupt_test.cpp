// Ctrl-C, SIGTERM and SIGHUP through the real binary: the children it started (fake `cargo` and
// `git` scripts on the search path that note their pids and sleep) are gone, the terminal mode
// the picker changed is back, no staged file is left, and the run ends by the signal.

#include "e2e/support.hpp"
#include "unit/async/process_state.hpp"

#include <climits>
#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace bramix::e2e {
namespace {

const fs::path REPORT = fs::path(BRAMIX_SOURCE_DIR) / "tests/e2e/fixtures/report";
const fs::path PICKER = fs::path(BRAMIX_SOURCE_DIR) / "tests/e2e/fixtures/npm/mixed";

const std::string WORKFLOW =
    "on: push\njobs:\n  a:\n    runs-on: x\n    steps:\n      - uses: octo/git-only@v1\n";
const std::string GIT_ONLY_API = R"({"routes": {
    "/repos/octo/git-only/releases/latest": {"status": 404, "body": "{\"message\": \"Not Found\"}"},
    "/repos/octo/git-only/tags": {"json": []}}})";

class Interrupt : public ::testing::Test {
protected:
  TempDir tree;
  TempDir bin;

  fs::path pid_file() const { return bin.path() / "pids"; }
  fs::path marker() const { return bin.path() / "started"; }

  // A child that notes its pid and that of a grandchild in its group, says it has started, and
  // sleeps until it is killed.
  void sleeping_child(const std::string& name) const {
    bin.write(name, "#!/bin/sh\nPATH=/usr/bin:/bin\n"
                    "echo $$ >> '" +
                        pid_file().string() +
                        "'\nsleep 600 &\n"
                        "echo $! >> '" +
                        pid_file().string() + "'\necho started > '" + marker().string() +
                        "'\nwait\n");
    fs::permissions(bin.path() / name, fs::perms::owner_all);
  }

  std::vector<int> noted_pids() const { return e2e::noted_pids(pid_file()); }
  void expect_children_gone() const {
    auto pids = noted_pids();
    EXPECT_EQ(pids.size(), 2u) << "the fake child never ran";
    for (int pid : pids)
      EXPECT_TRUE(test::process_ends(pid)) << "pid " << pid << " left running";
  }
  void reset() const {
    for (int pid : noted_pids())
      ::kill(pid, SIGKILL);
    fs::remove(pid_file());
    fs::remove(marker());
  }
  ~Interrupt() override { reset(); }
};

// What runs while the signal comes: `cargo metadata` (awaited on the event loop) during a report,
// or `git ls-remote` (a blocking wait) during a check.
struct Scene {
  const char* child;
  std::vector<std::string> args;
};

const Scene CARGO{"cargo", {"report", "-F", "text"}};
const Scene GIT{"git", {"--only", "actions"}};

TEST_F(Interrupt, ASignalEndsTheRunWithItsChildren) {
  tree.write("Cargo.toml", read_file(REPORT / "cargo/Cargo.toml"));
  tree.write(".github/workflows/ci.yml", WORKFLOW);
  bin.write("api.json", GIT_ONLY_API);
  FakeServer crates(REPORT / "cargo/script.json");
  FakeServer api(bin.path() / "api.json");
  const EnvMap env = {{"PATH", bin.path().string()},
                      {"BRAMIX_CRATES_API_URL", crates.url()},
                      {"BRAMIX_GITHUB_API_URL", api.url()}};
  struct Case {
    const char* name;
    Scene scene;
    int signal;
    bool from_terminal; // Ctrl-C typed on the terminal: SIGINT to the foreground group
  };
  const std::vector<Case> cases = {
      {"SIGTERM during cargo metadata", CARGO, SIGTERM, false},
      {"SIGHUP during cargo metadata", CARGO, SIGHUP, false},
      {"Ctrl-C during cargo metadata", CARGO, SIGINT, true},
      {"SIGTERM during git ls-remote", GIT, SIGTERM, false},
      {"SIGINT during git ls-remote", GIT, SIGINT, false},
      {"Ctrl-C during git ls-remote", GIT, SIGINT, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sleeping_child(c.scene.child);
    int status = -1;
    if (c.from_terminal) {
      auto run = start_bramix_on_terminal(tree.path(), c.scene.args, env);
      ASSERT_TRUE(await_marker(marker())) << run.output();
      run.send("\x03");
      status = run.wait();
    } else {
      BackgroundRun run(tree.path(), c.scene.args, env);
      ASSERT_TRUE(await_marker(marker()));
      ::kill(run.pid(), c.signal);
      status = run.wait().status;
    }
    EXPECT_EQ(status, 128 + c.signal);
    expect_children_gone();
    EXPECT_EQ(staged_leftovers(tree.path()), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(tree.path() / "bramix-report.txt"));
    fs::remove(bin.path() / c.scene.child);
    reset();
  }
}

// Reads until `needle` appears after byte `from` of the output.
bool await_after(test::PtyChild& child, std::size_t from, std::string_view needle) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (child.output().find(needle, from) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    child.read_until("\x01 never", std::chrono::milliseconds(20));
  }
  return true;
}

// The picker holds the terminal in raw mode, where Ctrl-C is a key that does nothing; a signal
// from elsewhere ends the run with the terminal's mode as it was before.
TEST_F(Interrupt, APickerEndedByASignalGivesTheTerminalBack) {
  tree.write("package.json", read_file(PICKER / "package.json"));
  FakeServer registry(PICKER / "script.json");
  const std::string last_row = "typescript >=4.0.0 <5.0.0 → 5.3.3\r\n";
  for (int signal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    auto run = start_bramix_on_terminal(
        tree.path(), {"update"},
        {{"BRAMIX_NPM_REGISTRY_URL", registry.url()}, {"BRAMIX_NPM_CONCURRENCY", "1"}});
    const termios before = run.mode();
    ASSERT_TRUE(run.read_until(last_row)) << run.output();
    EXPECT_EQ(run.mode().c_lflag & ECHO, 0u) << "the picker is not in raw mode";
    // Ctrl-C is a key like any other there: the picker draws itself again and goes on.
    const std::size_t drawn = run.output().size();
    run.send("\x03");
    ASSERT_TRUE(await_after(run, drawn, last_row)) << run.output();
    ::kill(run.pid(), signal);
    EXPECT_EQ(run.wait(), 128 + signal);
    const termios after = run.mode();
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_NE(after.c_lflag & ECHO, 0u);
    EXPECT_EQ(tree.read("package.json"), read_file(PICKER / "package.json"));
    EXPECT_EQ(staged_leftovers(tree.path()), std::vector<std::string>{});
  }
}

// Watches a directory for files made in it.
class CreationWatch {
public:
  explicit CreationWatch(const fs::path& dir) : fd_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
    if (fd_ < 0 || ::inotify_add_watch(fd_, dir.c_str(), IN_CREATE) < 0)
      throw std::runtime_error("inotify failed");
  }
  ~CreationWatch() { ::close(fd_); }
  CreationWatch(const CreationWatch&) = delete;
  CreationWatch& operator=(const CreationWatch&) = delete;

  // Waits up to `timeout_ms` for a file whose name begins with `prefix`.
  bool await(std::string_view prefix, int timeout_ms) const {
    alignas(inotify_event) std::array<char, 16 * (sizeof(inotify_event) + NAME_MAX + 1)> buf{};
    pollfd p{fd_, POLLIN, 0};
    while (::poll(&p, 1, timeout_ms) > 0) {
      ssize_t n = ::read(fd_, buf.data(), buf.size());
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buf.data() + at);
        if (event->len > 0 && std::string_view(event->name).starts_with(prefix))
          return true;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return false;
  }

private:
  int fd_;
};

// A SIGTERM while the report files are staged: the run is stopped as soon as the first staged
// file appears and, when staged files are still there, signalled and let go on. It then ends by
// the signal with every staged file removed, and the reports either all old or all new.
TEST_F(Interrupt, ATerminatedReportLeavesNoStagedFileAndNoMixedReports) {
  tree.write("package.json", read_file(REPORT / "tree/package.json"));
  FakeServer registry(REPORT / "script.json");
  const std::vector<std::string> reports = {"bramix-report.txt", "bramix-report.md",
                                            "bramix-report.html", "bramix-report.pdf"};
  int caught = 0;
  for (int attempt = 0; attempt < 20 && caught < 3; ++attempt) {
    SCOPED_TRACE(attempt);
    for (const auto& name : reports)
      tree.write(name, "old\n");
    CreationWatch watch(tree.path());
    BackgroundRun run(tree.path(), {"report", "-F", "text,markdown,html,pdf"},
                      {{"BRAMIX_NPM_REGISTRY_URL", registry.url()}});
    ASSERT_TRUE(watch.await(".bramix-", 30'000));
    ::kill(run.pid(), SIGSTOP);
    const bool staging = !staged_leftovers(tree.path()).empty();
    if (staging)
      ::kill(run.pid(), SIGTERM);
    ::kill(run.pid(), SIGCONT);
    const auto result = run.wait();
    EXPECT_EQ(staged_leftovers(tree.path()), std::vector<std::string>{});
    std::size_t old = 0;
    for (const auto& name : reports)
      old += tree.read(name) == "old\n" ? 1 : 0;
    EXPECT_TRUE(old == 0 || old == reports.size()) << old << " of the reports are old";
    if (!staging) {
      EXPECT_EQ(result.status, 0) << result.err;
      continue;
    }
    ++caught;
    EXPECT_EQ(result.status, 128 + SIGTERM) << result.err;
  }
  EXPECT_GT(caught, 0) << "the run was never stopped while it staged its files";
}

} // namespace
} // namespace bramix::e2e
