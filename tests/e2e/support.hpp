#pragma once

// Helpers for end-to-end tests: temporary trees, running the real binary with a clean
// environment, and the standalone fake server.

#include "unit/term/pty.hpp"

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace bramix::e2e {

namespace fs = std::filesystem;

// A temporary directory, removed with everything below it at the end of the test.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const fs::path& path() const { return path_; }
  // Writes `content` to `relative`, creating parent directories.
  void write(const fs::path& relative, std::string_view content) const;
  std::string read(const fs::path& relative) const;

private:
  fs::path path_;
};

struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};

using EnvMap = std::map<std::string, std::string>;

// Runs build/bramix in `cwd` with `args`. The child's environment is built from scratch: PATH,
// HOME and XDG_CONFIG_HOME pointing at an empty temporary home, no_proxy for 127.0.0.1, every
// service URL pointing at a closed local port (so nothing leaves the machine), then `env` on top
// (an empty value in `env` sets the variable to ""; use `unset` to drop one).
RunResult run_bramix(const fs::path& cwd, const std::vector<std::string>& args,
                     const EnvMap& env = {}, const std::vector<std::string>& unset = {});

// Runs build/bramix in `cwd` with standard input, output and error on one fresh pseudo-terminal
// and the environment of `run_bramix` (the colour variables and TERM unset, then `env` on top).
// `out` holds everything the terminal showed, its "\r\n" turned back into "\n"; `err` is empty.
RunResult run_bramix_on_terminal(const fs::path& cwd, const std::vector<std::string>& args,
                                 const EnvMap& env = {});

// --- Runs that a test signals while they go on ---

// build/bramix started as `run_bramix` starts it, without waiting for it: a test can signal it
// meanwhile. Its standard output and error are read when it is waited for, so it must not write
// more than a pipe holds before then. Killed and reaped when dropped unwaited.
class BackgroundRun {
public:
  BackgroundRun(const fs::path& cwd, const std::vector<std::string>& args, const EnvMap& env = {});
  ~BackgroundRun();
  BackgroundRun(const BackgroundRun&) = delete;
  BackgroundRun& operator=(const BackgroundRun&) = delete;

  int pid() const { return pid_; }
  // Reads both streams to their end and reaps the run; the status is 128 + the signal that
  // ended it, as a shell shows it.
  RunResult wait();

private:
  int pid_ = -1;
  int out_ = -1;
  int err_ = -1;
};

// build/bramix started on a fresh pseudo-terminal as `run_bramix_on_terminal` starts it, without
// waiting for it.
test::PtyChild start_bramix_on_terminal(const fs::path& cwd, const std::vector<std::string>& args,
                                        const EnvMap& env = {});

// Waits up to `timeout` for `path` to exist and hold a line (a marker a fake child writes).
bool await_marker(const fs::path& path,
                  std::chrono::milliseconds timeout = std::chrono::seconds(30));

// The pids a fake child noted in `file`, one a line, in order.
std::vector<int> noted_pids(const fs::path& file);

// The names in `dir` that begin with ".bramix-": staged files a writer left behind.
std::vector<std::string> staged_leftovers(const fs::path& dir);

// --- end of runs that a test signals ---

// Reads a whole file.
std::string read_file(const fs::path& path);

// The standalone fake server started on a script file; stopped when destroyed.
class FakeServer {
public:
  explicit FakeServer(const fs::path& script, const fs::path& log = {});
  ~FakeServer();
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
  int pid_ = -1;
  int stdin_fd_ = -1;
  int port_ = 0;
};

// The request targets (path and query) of a fake server's log file, each as often as it was asked.
std::multiset<std::string> logged_targets(const fs::path& log);

// The targets of a fixture's list (one a line), each as often as `runs` runs ask for them.
std::multiset<std::string> expected_targets(const fs::path& list, int runs);

// Runs a command (argument vector, no shell) and fails the test when it does not exit 0.
void run_checked(const std::vector<std::string>& argv, const fs::path& cwd = {});

} // namespace bramix::e2e
