/*
 * Tests run_process, awaited on the runtime loop, and run_process_blocking against the same
 * expectations: captured standard output and error, exit codes, missing programs, working
 * directory, environment entries, abandoned runs and limits. The tables from cases and limit_cases
 * are run through both functions, so the two paths must agree case by case. Scripts that start
 * children append their pids to a file, which is read back and checked with process_ends so that
 * leftover processes show up as failures. IgnoreSigpipe wraps the table tests so children are
 * checked under the same SIGPIPE setting a socket-using program has.
 */
#include "platform/async/for_each.hpp"
#include "platform/async/process.hpp"
#include "platform/async/runtime.hpp"
#include "unit/async/process_state.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <signal.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace bramix::async {
namespace {

using Argv = std::vector<std::string>;

// exit_code is -1 for a child killed by a signal, as the "killed by a signal" case shows; out and
// err must match exactly.
struct Case {
  const char* name;
  Argv argv;
  int exit_code;
  std::string out;
  std::string err;
};

const std::vector<Case>& cases() {
  // Built once on first call and shared by the awaited and blocking tests.
  static const std::vector<Case> CASES = {
      {"both streams kept apart",
       {"sh", "-c", "printf 'a\\nb'; printf oops >&2"},
       0,
       "a\nb",
       "oops"},
      {"exit status passed on", {"sh", "-c", "echo x; exit 3"}, 3, "x\n", ""},
      {"killed by a signal", {"sh", "-c", "kill -KILL $$"}, -1, "", ""},
      // Arguments reach the program as they are: no shell sees them.
      {"no shell involved",
       {"printf", "%s|", "$HOME", "a b", "*", ";true"},
       0,
       "$HOME|a b|*|;true|",
       ""},
      {"standard input is empty", {"cat"}, 0, "", ""},
      // More than a pipe holds on both streams at once: reading must not wait for the exit.
      // Of standard error only the last 64 KiB are kept.
      {"large output on both streams",
       {"sh", "-c",
        "head -c 300000 /dev/zero | tr '\\0' o; head -c 200000 /dev/zero | tr '\\0' e >&2"},
       0,
       std::string(300000, 'o'),
       std::string(65536, 'e')},
      // A child that dies of SIGPIPE only when it is not ignored in the child.
      {"SIGPIPE at its default", {"sh", "-c", "yes | head -c 3"}, 0, "y\ny", ""},
  };
  return CASES;
}

// Ignores SIGPIPE here, as a program using sockets does, for the life of one test.
struct IgnoreSigpipe {
  // Initialised with what signal returns while installing SIG_IGN, so the destructor puts back
  // whatever handler was there before the test.
  void (*previous)(int) = ::signal(SIGPIPE, SIG_IGN);
  ~IgnoreSigpipe() { ::signal(SIGPIPE, previous); }
};

TEST(RunProcess, CapturesOutputAndExitCode) {
  // With SIGPIPE ignored here, the "yes | head" case only yields an empty standard error if the
  // child gets the default action back; otherwise yes would fail its write and report it instead
  // of dying.
  IgnoreSigpipe ignore;
  for (const auto& c : cases()) {
    // Starts as an error so a run that never assigns it fails the has_value check rather than
    // passing.
    Result<ProcessOutput> result = fail("not run");
    run_main([&]() -> Task<int> {
      result = co_await run_process(c.argv);
      co_return 0;
    });
    // ASSERT inside the loop ends the whole test at the first case whose run returned an error.
    ASSERT_TRUE(result.has_value()) << c.name << ": " << result.error().message();
    EXPECT_EQ(result->exit_code, c.exit_code) << c.name;
    EXPECT_EQ(result->out, c.out) << c.name;
    EXPECT_EQ(result->err, c.err) << c.name;
  }
}

TEST(RunProcessBlocking, CapturesOutputAndExitCode) {
  IgnoreSigpipe ignore;
  for (const auto& c : cases()) {
    auto result = run_process_blocking(c.argv);
    ASSERT_TRUE(result.has_value()) << c.name << ": " << result.error().message();
    EXPECT_EQ(result->exit_code, c.exit_code) << c.name;
    EXPECT_EQ(result->out, c.out) << c.name;
    EXPECT_EQ(result->err, c.err) << c.name;
  }
}

TEST(RunProcess, MissingProgramIsAnErrorNamingIt) {
  const std::string missing = "bramix-no-such-program-xyz";
  // Both paths must return an error, not a child exit code, and its message must name the program.
  auto blocking = run_process_blocking({missing, "arg"});
  ASSERT_FALSE(blocking.has_value());
  EXPECT_NE(blocking.error().message().find(missing), std::string::npos)
      << blocking.error().message();

  Result<ProcessOutput> awaited = fail("not run");
  run_main([&]() -> Task<int> {
    Argv argv = {missing};
    awaited = co_await run_process(std::move(argv));
    co_return 0;
  });
  ASSERT_FALSE(awaited.has_value());
  EXPECT_NE(awaited.error().message().find(missing), std::string::npos);

  // An empty argument list is an error rather than a crash.
  EXPECT_FALSE(run_process_blocking({}).has_value());
}

TEST(RunProcess, RunsInTheGivenDirectory) {
  auto dir =
      std::filesystem::temp_directory_path() / ("bramix-process-cwd-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // canonical resolves symlinks in the temporary path, so the comparison holds when pwd reports
  // the resolved directory.
  auto canonical = std::filesystem::canonical(dir).string();
  auto blocking = run_process_blocking({"pwd"}, dir);
  ASSERT_TRUE(blocking.has_value());
  EXPECT_EQ(blocking->out, canonical + "\n");

  Result<ProcessOutput> awaited = fail("not run");
  run_main([&]() -> Task<int> {
    Argv argv = {"pwd"};
    awaited = co_await run_process(std::move(argv), dir);
    co_return 0;
  });
  ASSERT_TRUE(awaited.has_value());
  EXPECT_EQ(awaited->out, canonical + "\n");

  // A directory that does not exist is an error rather than a run in the current one.
  EXPECT_FALSE(run_process_blocking({"pwd"}, dir / "missing").has_value());
  std::filesystem::remove_all(dir);
}

// delay_tenths 6 gives "sleep 0.6; echo 6"; only single digits map to tenths this way. A failed
// run yields "error", which would show in the order check.
Task<std::string> tagged_run(int delay_tenths) {
  std::string script =
      "sleep 0." + std::to_string(delay_tenths) + "; echo " + std::to_string(delay_tenths);
  Argv argv = {"sh", "-c", script};
  auto result = co_await run_process(std::move(argv));
  co_return result ? result->out : "error";
}

TEST(RunProcess, ConcurrentChildrenOverlapOnTheLoop) {
  std::vector<std::string> order;
  run_main([&]() -> Task<int> {
    std::function<Task<std::string>(int)> fn = tagged_run;
    std::vector<int> delays = {6, 1, 3};
    // A limit of 3 with three items lets all of them start at once.
    order = co_await for_each_bounded<int, std::string>(std::move(delays), 3, fn);
    co_return 0;
  });
  // All three run at once, so they finish in the order of their delays, not of the list.
  EXPECT_EQ(order, (std::vector<std::string>{"1\n", "3\n", "6\n"}));
}

} // namespace
} // namespace bramix::async

namespace bramix::async {
namespace {

// A run whose awaiting coroutine is destroyed early ends its child instead of leaving it behind.
TEST(RunProcess, AbandonedRunEndsTheChild) {
  auto dir = std::filesystem::temp_directory_path() /
             ("bramix-process-abandon-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto pid_file = (dir / "pid").string();
  run_main([&]() -> Task<int> {
    Argv argv = {"sh", "-c", "echo $$ > '" + pid_file + "'; exec sleep 30"};
    // start runs the coroutine until its first suspension, which spawns the child.
    auto task = run_process(std::move(argv));
    task.start();
    // Waits until the shell has written its pid; since it then execs sleep, that pid is the
    // sleeping child.
    while (!std::filesystem::exists(pid_file) || std::filesystem::file_size(pid_file) == 0)
      co_await sleep_for(std::chrono::milliseconds(5));
    co_return 0; // `task` is destroyed here while the child still sleeps
  });
  std::ifstream in(pid_file);
  int pid = 0;
  in >> pid;
  ASSERT_GT(pid, 0);
  EXPECT_NE(::kill(pid, 0), 0); // reaped, so no such process any more
  std::filesystem::remove_all(dir);
}

} // namespace
} // namespace bramix::async

namespace bramix::async {
namespace {

// Entries are NAME=value; one for a name already in the environment replaces its value, a new name
// is added.
TEST(RunProcessBlocking, AddsAndReplacesEnvironmentEntries) {
  ::setenv("BRAMIX_TEST_REPLACED", "old", 1);
  // std::nullopt keeps the current directory.
  auto out =
      run_process_blocking({"printenv", "BRAMIX_TEST_ADDED", "BRAMIX_TEST_REPLACED"}, std::nullopt,
                           {"BRAMIX_TEST_ADDED=1", "BRAMIX_TEST_REPLACED=new"});
  ::unsetenv("BRAMIX_TEST_REPLACED");
  ASSERT_TRUE(out) << out.error().message();
  // printenv prints the values in the order the names were given.
  EXPECT_EQ(out->out, "1\nnew\n");
}

} // namespace
} // namespace bramix::async

namespace bramix::async {
namespace {

using std::chrono::milliseconds;

ProcessLimits limits(milliseconds deadline, std::size_t max_out, std::size_t err_tail) {
  return ProcessLimits{deadline, max_out, err_tail};
}

// stopped holds the message for the limit that ended the child, and stays empty when the child ran
// to its own end.
struct LimitCase {
  const char* name;
  std::string script; // run by sh; it appends the pids it wants checked to the file "$0"
  ProcessLimits limits;
  std::optional<std::string> stopped;
  int exit_code;
  std::optional<std::string> out; // nothing: only its size is bounded by the cap
  std::string err;
};

const std::vector<LimitCase>& limit_cases() {
  // Limits none of the cases reach: 20 s, 1 MiB of output, 64 KiB of error tail.
  static const ProcessLimits WIDE = limits(milliseconds(20'000), 1 << 20, 1 << 16);
  // In the last case the error tail is 100 bytes: 300000 e's followed by END keep 97 e's and END.
  static const std::vector<LimitCase> CASES = {
      {"past the deadline the child and what it started are killed",
       "echo $$ >> \"$0\"; sleep 30 & echo $! >> \"$0\"; sleep 30",
       limits(milliseconds(300), 1 << 20, 1 << 16), "took longer than the deadline of 300 ms", -1,
       "", ""},
      {"standard output past the cap ends the child", "echo $$ >> \"$0\"; exec yes",
       limits(milliseconds(20'000), 1 << 20, 1 << 16), "wrote more than 1 MiB to standard output",
       -1, std::nullopt, ""},
      {"output of exactly the cap is kept whole", "head -c 4096 /dev/zero | tr '\\0' o",
       limits(milliseconds(20'000), 4096, 1 << 16), std::nullopt, 0, std::string(4096, 'o'), ""},
      // Without the group kill the reading would wait for the sleep, which holds the pipe.
      {"an ended child leaves nothing of its group running",
       "sleep 30 & echo $! >> \"$0\"; echo done; exit 2", WIDE, std::nullopt, 2, "done\n", ""},
      {"standard error keeps its last bytes",
       "head -c 300000 /dev/zero | tr '\\0' e >&2; printf END >&2; echo out",
       limits(milliseconds(20'000), 1 << 20, 100), std::nullopt, 0, "out\n",
       std::string(97, 'e') + "END"},
  };
  return CASES;
}

// pids is named after this process's pid; TearDown removes it also when an assertion stops the
// test early.
class ProcessLimitsTest : public ::testing::Test {
protected:
  std::filesystem::path pids = std::filesystem::temp_directory_path() /
                               ("bramix-process-pids-" + std::to_string(::getpid()));
  void TearDown() override { std::filesystem::remove(pids); }

  // Removes the pid file at the end, because the scripts append with >> and the awaited run of a
  // case follows its blocking run.
  void expect_case(const LimitCase& c, const Result<ProcessOutput>& result, const char* how) {
    ASSERT_TRUE(result.has_value()) << how << " " << c.name << ": " << result.error().message();
    EXPECT_EQ(result->stopped, c.stopped) << how << " " << c.name;
    EXPECT_EQ(result->exit_code, c.exit_code) << how << " " << c.name;
    if (c.out) {
      EXPECT_EQ(result->out, *c.out) << how << " " << c.name;
    }
    // Holds even for cases that leave out unchecked, so output never exceeds the cap.
    EXPECT_LE(result->out.size(), c.limits.max_out) << how << " " << c.name;
    EXPECT_EQ(result->err, c.err) << how << " " << c.name;
    std::ifstream in(pids);
    for (int pid = 0; in >> pid;)
      EXPECT_TRUE(test::process_ends(pid)) << how << " " << c.name << ": pid " << pid;
    std::filesystem::remove(pids);
  }
};

TEST_F(ProcessLimitsTest, LimitsEndTheChildAndItsGroup) {
  IgnoreSigpipe ignore;
  for (const auto& c : limit_cases()) {
    // The pid file path becomes $0 of the sh -c script.
    Argv argv = {"sh", "-c", c.script, pids.string()};
    expect_case(c, run_process_blocking(argv, std::nullopt, {}, c.limits), "blocking");
    Result<ProcessOutput> awaited = fail("not run");
    run_main([&]() -> Task<int> {
      awaited = co_await run_process(argv, std::nullopt, c.limits);
      co_return 0;
    });
    expect_case(c, awaited, "awaited");
  }
}

// Only a whole positive number replaces the default of 300000 ms; zero, negatives, suffixed text
// and an empty value keep it, and huge values are clamped to 30 days, 2592000000 ms.
TEST(ProcessLimitsFromEnvironment, AWholePositiveNumberReplacesTheDeadline) {
  const std::vector<std::pair<const char*, milliseconds>> cases = {
      {"1500", milliseconds(1500)},
      {"0", milliseconds(300'000)},
      {"-5", milliseconds(300'000)},
      {"12ms", milliseconds(300'000)},
      {"", milliseconds(300'000)},
      // Past a month the deadline stays a month, so adding it to the clock cannot overflow.
      {"99999999999999999", milliseconds(30LL * 24 * 3600 * 1000)},
  };
  for (const auto& [text, expected] : cases) {
    ::setenv("BRAMIX_PROCESS_DEADLINE_MS", text, 1);
    EXPECT_EQ(process_limits().deadline, expected) << text;
  }
  ::unsetenv("BRAMIX_PROCESS_DEADLINE_MS");
  // Without the variable: 300000 ms deadline, 256 MiB output cap, 64 KiB error tail.
  EXPECT_EQ(process_limits().deadline, milliseconds(300'000));
  EXPECT_EQ(process_limits().max_out, std::size_t{256} << 20);
  EXPECT_EQ(process_limits().err_tail, std::size_t{64} << 10);
}

} // namespace
} // namespace bramix::async
