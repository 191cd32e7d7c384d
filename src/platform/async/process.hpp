#pragma once

#include "platform/async/task.hpp"
#include "platform/error.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace bramix::async {

// What a finished child left behind.
struct ProcessOutput {
  int exit_code = 0; // the exit status; -1 when a signal ended the child
  std::string out;   // everything written to standard output
  std::string err;   // everything written to standard error
};

// Starts `argv[0]` (looked up on PATH, never through a shell) with the remaining arguments, in
// `cwd` when given, with standard input from /dev/null, and waits on the event loop for it to end
// while capturing both output streams whole. A program that cannot be started is an error value
// naming it; a child that runs and fails is not an error (see `exit_code`).
Task<Result<ProcessOutput>> run_process(std::vector<std::string> argv,
                                        std::optional<std::filesystem::path> cwd = {});

// The same as `run_process`, but blocks the calling thread instead of using the event loop.
// `extra_env` entries ("NAME=value") are added to the child's environment.
Result<ProcessOutput> run_process_blocking(std::vector<std::string> argv,
                                           std::optional<std::filesystem::path> cwd = {},
                                           const std::vector<std::string>& extra_env = {});

// Starts `argv[0]` like `run_process_blocking`, but the child shares this process's standard
// input, output and error; blocks until it ends and gives its exit code (-1 after a signal).
Result<int> run_process_inheriting(std::vector<std::string> argv);

} // namespace bramix::async
