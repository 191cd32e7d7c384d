#pragma once

#include "platform/async/task.hpp"
#include "platform/error.hpp"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace bramix::async {

// The bounds every captured child runs within.
struct ProcessLimits {
  std::chrono::milliseconds deadline{300'000};  // the child is ended when it runs longer
  std::size_t max_out = std::size_t{256} << 20; // standard output past this ends the child
  std::size_t err_tail = std::size_t{64} << 10; // only the last bytes of standard error are kept
};

// The default limits; BRAMIX_PROCESS_DEADLINE_MS (milliseconds, above 0) replaces the deadline.
ProcessLimits process_limits();

// What a finished child left behind.
struct ProcessOutput {
  int exit_code = 0; // the exit status; -1 when a signal ended the child
  std::string out;   // what was written to standard output
  std::string err;   // the last `err_tail` bytes written to standard error
  // Set when a limit was passed and the child was killed for it (`exit_code` is then -1):
  // "took longer than the deadline of 300 s" or "wrote more than 256 MiB to standard output".
  std::optional<std::string> stopped;
};

// Starts `argv[0]` (looked up on PATH, never through a shell) with the remaining arguments, in
// `cwd` when given, with standard input from /dev/null, and waits on the event loop for it to end
// while capturing both output streams within `limits`. The child leads a process group of its
// own: when it ends, or is killed at a limit, whatever is left of that group is killed too, so no
// descendant that stayed in the group outlives it. A program that cannot be started is an error
// value naming it; a child that runs and fails, or is stopped at a limit, is not an error.
Task<Result<ProcessOutput>> run_process(std::vector<std::string> argv,
                                        std::optional<std::filesystem::path> cwd = {},
                                        ProcessLimits limits = process_limits());

// The same as `run_process`, but blocks the calling thread instead of using the event loop.
// `extra_env` entries ("NAME=value") are added to the child's environment.
Result<ProcessOutput> run_process_blocking(std::vector<std::string> argv,
                                           std::optional<std::filesystem::path> cwd = {},
                                           const std::vector<std::string>& extra_env = {},
                                           ProcessLimits limits = process_limits());

// Starts `argv[0]` (looked up on PATH, never through a shell) in a session of its own, with
// standard input, output and error on /dev/null and no other descriptor of ours, and gives its
// pid without waiting: the caller reaps it. A program that cannot be started is an error value.
Result<int> start_detached(const std::vector<std::string>& argv);

} // namespace bramix::async
