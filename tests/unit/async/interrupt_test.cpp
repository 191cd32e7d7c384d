// A signal that comes while the process waits on a child without the loop: the process ends by
// that signal, and first kills the child's group, puts the terminal mode back and removes the
// file it had staged. The child sends the signal itself, so nothing here depends on timing.

#include "platform/async/interrupt.hpp"
#include "platform/async/process.hpp"
#include "platform/async/runtime.hpp"
#include "platform/fs.hpp"
#include "platform/term/terminal.hpp"
#include "unit/async/process_state.hpp"
#include "unit/term/pty.hpp"

#include <gtest/gtest.h>

#include <coroutine>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace bramix::async {
namespace {

namespace fs = std::filesystem;

TEST(InterruptDeathTest, ASignalDuringABlockingWaitCleansUpAndEndsByIt) {
  char tmpl[] = "/tmp/bramix-interrupt-XXXXXX";
  const fs::path dir = ::mkdtemp(tmpl);
  std::ofstream(dir / "package.json") << "old";
  test::PtyPair pty;
  termios before{};
  ASSERT_EQ(::tcgetattr(pty.slave(), &before), 0);
  const fs::path pid_file = dir / "pid";
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    const std::string script = "echo $$ > '" + pid_file.string() + "'; kill -" +
                               std::to_string(signal) + " $PPID; exec sleep 600";
    EXPECT_EXIT(
        {
          interrupt::install();
          auto raw = term::RawMode::enter(pty.slave());
          auto staged = fs_util::StagedFile::write(dir / "package.json", "new");
          if (!raw || !staged)
            ::_exit(2);
          (void)run_process_blocking({"sh", "-c", script});
          ::_exit(3);
        },
        ::testing::KilledBySignal(signal), "");
    int pid = 0;
    std::ifstream(pid_file) >> pid;
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(test::process_ends(pid)) << "the child's group was left running";
    termios after{};
    ASSERT_EQ(::tcgetattr(pty.slave(), &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    fs::remove(pid_file);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    EXPECT_EQ(*fs_util::read_file(dir / "package.json"), "old");
  }
  fs::remove_all(dir);
}

// The loop's watch of the event counts as no work: a body that waits on nothing of the loop still
// ends with the internal error instead of hanging.
TEST(InterruptDeathTest, TheWatchKeepsALostWakeUpFromHanging) {
  EXPECT_EXIT(
      {
        interrupt::install();
        ::_exit(run_main([]() -> Task<int> {
          co_await std::suspend_always{};
          co_return 0;
        }));
      },
      ::testing::ExitedWithCode(1), "the command stopped before it finished");
}

} // namespace
} // namespace bramix::async
