/*
 * Tests Writer on a pipe, whose read end collects every byte written so it can be compared
 * exactly. Failed writes must report the system's error text.
 */
#include "platform/term/writer.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace bramix::term {
namespace {

// Owns both ends of the pipe, with -1 marking an end that is already closed. The destructor closes
// only the ends still open.
struct Pipe {
  int fds[2] = {-1, -1};
  Pipe() { EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0); }
  ~Pipe() {
    for (int fd : fds)
      if (fd >= 0)
        ::close(fd);
  }
  // Closing the write end first lets read return 0 once the buffered bytes are used up. Without
  // this, the loop would block for ever.
  std::string drain() {
    ::close(fds[1]);
    fds[1] = -1;
    std::string out;
    char buf[256];
    ssize_t n = 0;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0)
      out.append(buf, static_cast<std::size_t>(n));
    return out;
  }
};

TEST(Writer, WritesLinesAndClearsExactlyTheLastN) {
  Pipe p;
  Writer w(p.fds[1]);
  ASSERT_TRUE(w.write_line("Select"));
  ASSERT_TRUE(w.write_line(""));
  ASSERT_TRUE(w.clear_last_lines(0));
  ASSERT_TRUE(w.clear_last_lines(2));
  ASSERT_TRUE(w.write("x"));
  ASSERT_TRUE(w.flush());
  // Clearing 0 lines adds no bytes. Clearing 2 lines writes "move up one, erase line" twice, and a
  // carriage return then brings x back to column 0.
  EXPECT_EQ(p.drain(), "Select\n\n\x1b[1A\x1b[2K\x1b[1A\x1b[2K\rx");
}

TEST(Writer, ReportsTheSystemMessage) {
  Pipe p;
  ::close(p.fds[0]);
  p.fds[0] = -1;
  Writer closed_reader(p.fds[1]);
  // Writing to a pipe without a reader fails with EPIPE once SIGPIPE is ignored.
  auto old = ::signal(SIGPIPE, SIG_IGN);
  // The old handler is put back at once, so the rest of the run keeps the default SIGPIPE
  // behaviour.
  auto r = closed_reader.write_line("x");
  ::signal(SIGPIPE, old);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Broken pipe");
  // A chain of size 1 means the system message is the error's only link.
  EXPECT_EQ(r.error().chain().size(), 1u);

  // Writing to fd -1 fails with EBADF, and its text is the message.
  auto bad = Writer(-1).clear_last_lines(1);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "Bad file descriptor");
}

} // namespace
} // namespace bramix::term
