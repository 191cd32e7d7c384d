/*
 * Tests the key reader at three levels: decode_key against a scripted byte source, RawMode and
 * read_key against an in-process pty pair, and keyboard detection in forked children on their own
 * pty. Script hands out one byte per call, signals a time-out once its bytes run out, and records
 * every time-out it was asked for. This lets tests check that only the first byte waits without
 * limit. decoded also requires that a key consume exactly its own bytes, so reading too few or too
 * many fails.
 */
#include "platform/term/keys.hpp"
#include "platform/term/terminal.hpp"
#include "unit/term/pty.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace bramix::term {
namespace {

using namespace std::chrono_literals;

// Serves `bytes` one at a time; a read past the end is a time-out. Records each read's time-out.
struct Script {
  explicit Script(std::string b) : bytes(std::move(b)) {}
  std::string bytes;
  // Index of the next byte to hand out; equal to the length once all are consumed.
  std::size_t at = 0;
  std::vector<int> timeouts;

  // The callable captures this, so the Script must outlive every decode_key call that uses it.
  NextByte next() {
    return [this](int timeout_ms) -> Result<std::optional<unsigned char>> {
      timeouts.push_back(timeout_ms);
      // An empty optional stands for a time-out, which is kept apart from an error.
      if (at == bytes.size())
        return std::optional<unsigned char>{};
      return std::optional<unsigned char>{static_cast<unsigned char>(bytes[at++])};
    };
  }
};

// Records a failure when decoding errors or leaves bytes unread, and on error returns a default
// Key so the caller's comparison still runs.
Key decoded(const std::string& bytes) {
  Script s{bytes};
  auto key = decode_key(s.next());
  EXPECT_TRUE(key) << bytes;
  EXPECT_EQ(s.at, bytes.size()) << "bytes left unread in " << bytes;
  return key.value_or(Key{});
}

// Both the "\x1b[" and "\x1bO" forms are accepted and a modifier parameter is ignored. Numbers
// ending in "~" select Home, Insert, Delete, End, PageUp or PageDown, and a multi-byte UTF-8
// sequence gives one character.
TEST(DecodeKey, KnownKeysAndSequences) {
  struct Case {
    std::string bytes;
    Key key;
  } cases[] = {
      {"\x1b[A", Key::of(KeyKind::Up)},
      {"\x1b[B", Key::of(KeyKind::Down)},
      {"\x1b[C", Key::of(KeyKind::Right)},
      {"\x1b[D", Key::of(KeyKind::Left)},
      {"\x1bOA", Key::of(KeyKind::Up)}, // application cursor mode
      {"\x1bOB", Key::of(KeyKind::Down)},
      {"\x1b[1;2A", Key::of(KeyKind::Up)}, // with a modifier
      {"\x1b[H", Key::of(KeyKind::Home)},
      {"\x1bOF", Key::of(KeyKind::End)},
      {"\x1b[1~", Key::of(KeyKind::Home)},
      {"\x1b[2~", Key::of(KeyKind::Insert)},
      {"\x1b[3~", Key::of(KeyKind::Delete)},
      {"\x1b[4~", Key::of(KeyKind::End)},
      {"\x1b[5~", Key::of(KeyKind::PageUp)},
      {"\x1b[6~", Key::of(KeyKind::PageDown)},
      {"\x1b[Z", Key::of(KeyKind::BackTab)},
      {"\x1b", Key::of(KeyKind::Escape)},
      {"\r", Key::of(KeyKind::Enter)},
      {"\n", Key::of(KeyKind::Enter)},
      {" ", Key::of(KeyKind::Space)},
      {"\t", Key::of(KeyKind::Tab)},
      {"\x7f", Key::of(KeyKind::Backspace)},
      {"\x08", Key::of(KeyKind::Backspace)},
      {"\x03", Key::of(KeyKind::CtrlC)},
      {"j", Key::character('j')},
      {"J", Key::character('J')},
      {"q", Key::character('q')},
      {"~", Key::character('~')},
      {"\xc3\xa9", Key::character(U'\u00e9')},
      {"\xe2\x86\x91", Key::character(U'\u2191')},
      {"\xf0\x9f\x98\x80", Key::character(U'\U0001F600')},
  };
  for (const auto& c : cases) {
    Key k = decoded(c.bytes);
    EXPECT_TRUE(k == c.key) << "bytes " << testing::PrintToString(c.bytes) << " gave kind "
                            << int(k.kind) << " ch " << uint32_t(k.ch);
  }
}

// Unsupported or truncated escapes, other control bytes, and malformed or disallowed multi-byte
// sequences all give Unknown rather than an error.
TEST(DecodeKey, UnknownForeignAndBrokenInput) {
  for (std::string bytes :
       {"\x1b[99~", "\x1b[", "\x1b[1;", "\x1bO", "\x1bOx", "\x1bx", "\x1b[\x01", "\x01", "\x1f",
        "\xff", "\xc3", "\xc3x", "\xc0\xaf", "\xed\xa0\x80", "\xc2\x85"}) {
    Script s{bytes};
    auto k = decode_key(s.next());
    ASSERT_TRUE(k);
    EXPECT_EQ(k->kind, KeyKind::Unknown) << testing::PrintToString(bytes);
  }
}

// "\x1b[A" takes three reads: the first with -1, waiting without limit, then two with
// ESCAPE_TIMEOUT_MS. The trailing k is left for the next call.
TEST(DecodeKey, WaitsForTheFirstByteOnlyAndReadsOneKeyAtATime) {
  Script s{"\x1b[Ak"};
  auto up = decode_key(s.next());
  ASSERT_TRUE(up);
  EXPECT_EQ(up->kind, KeyKind::Up);
  EXPECT_EQ(s.timeouts, (std::vector<int>{-1, ESCAPE_TIMEOUT_MS, ESCAPE_TIMEOUT_MS}));
  auto k = decode_key(s.next());
  ASSERT_TRUE(k);
  EXPECT_TRUE(k->is('k'));
}

// A failure from the byte source is returned as the error and is not turned into Unknown.
TEST(DecodeKey, PassesReadErrorsOn) {
  NextByte failing = [](int) -> Result<std::optional<unsigned char>> { return fail("boom"); };
  auto k = decode_key(failing);
  ASSERT_FALSE(k);
  EXPECT_EQ(k.error().message(), "boom");
}

// Raw mode clears canonical input, echo, signals and extended input, along with CR-to-NL
// translation and flow control, but keeps output processing. Leaving the scope restores all three
// flag sets.
TEST(RawMode, EntersRawAndRestoresThePreviousMode) {
  test::PtyPair pty;
  termios before{};
  ASSERT_EQ(::tcgetattr(pty.slave(), &before), 0);
  ASSERT_TRUE(before.c_lflag & ICANON);
  {
    auto raw = RawMode::enter(pty.slave());
    ASSERT_TRUE(raw);
    RawMode moved = std::move(*raw); // the moved-from value must not restore early
    termios now{};
    ASSERT_EQ(::tcgetattr(pty.slave(), &now), 0);
    EXPECT_FALSE(now.c_lflag & (ICANON | ECHO | ISIG | IEXTEN));
    EXPECT_FALSE(now.c_iflag & (ICRNL | IXON));
    EXPECT_TRUE(now.c_oflag & OPOST) << "output processing must stay on";
  }
  termios after{};
  ASSERT_EQ(::tcgetattr(pty.slave(), &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
}

// On a pipe the terminal query fails, and the error carries the system's not-a-terminal message.
TEST(RawMode, FailsOnSomethingThatIsNoTerminal) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  auto raw = RawMode::enter(fds[0]);
  ::close(fds[0]);
  ::close(fds[1]);
  ASSERT_FALSE(raw);
  EXPECT_EQ(raw.error().message(), "Inappropriate ioctl for device");
}

// Keys written in one burst come back one per call, in order.
TEST(ReadKey, ReadsKeyPressesFromATerminal) {
  test::PtyPair pty;
  auto raw = RawMode::enter(pty.slave());
  ASSERT_TRUE(raw);
  test::write_all(pty.master(), "\x1b[Bk \r\x03Q\x1bOA\x1b[3~");
  std::vector<Key> expected = {Key::of(KeyKind::Down),  Key::character('k'),
                               Key::of(KeyKind::Space), Key::of(KeyKind::Enter),
                               Key::of(KeyKind::CtrlC), Key::character('Q'),
                               Key::of(KeyKind::Up),    Key::of(KeyKind::Delete)};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    auto k = read_key(pty.slave());
    ASSERT_TRUE(k) << k.error().message();
    EXPECT_TRUE(*k == expected[i]) << "key " << i << " kind " << int(k->kind);
  }
}

// A lone ESC gives Escape once the time-out passes. An ESC whose remaining bytes arrive 15 ms
// later still gives Up, so ESCAPE_TIMEOUT_MS must exceed that gap.
TEST(ReadKey, LoneEscapeAndASequenceSplitInTime) {
  test::PtyPair pty;
  auto raw = RawMode::enter(pty.slave());
  ASSERT_TRUE(raw);
  test::write_all(pty.master(), "\x1b");
  auto esc = read_key(pty.slave());
  ASSERT_TRUE(esc);
  EXPECT_EQ(esc->kind, KeyKind::Escape);

  std::thread typist([&] {
    test::write_all(pty.master(), "\x1b");
    std::this_thread::sleep_for(15ms);
    test::write_all(pty.master(), "[A");
  });
  auto up = read_key(pty.slave());
  typist.join();
  ASSERT_TRUE(up);
  EXPECT_EQ(up->kind, KeyKind::Up);
}

// read_key called without RawMode switches the terminal to raw mode for the read and restores the
// local flags afterwards.
TEST(ReadKey, EntersRawModeItselfAndRestoresIt) {
  test::PtyPair pty;
  termios before{};
  ASSERT_EQ(::tcgetattr(pty.slave(), &before), 0);
  std::thread typist([&] {
    // Type only once the reader is in raw mode, as a person would after the prompt.
    termios t{};
    // Polls for about a second at most; a byte typed before ICANON clears would sit in the line
    // discipline.
    for (int i = 0; i < 1000; ++i) {
      ::tcgetattr(pty.slave(), &t);
      if (!(t.c_lflag & ICANON))
        break;
      std::this_thread::sleep_for(1ms);
    }
    test::write_all(pty.master(), "x");
  });
  auto k = read_key(pty.slave());
  typist.join();
  ASSERT_TRUE(k);
  EXPECT_TRUE(k->is('x'));
  termios after{};
  ASSERT_EQ(::tcgetattr(pty.slave(), &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
}

// On a non-terminal read_key gives Unknown without reading, so the j is still there afterwards.
TEST(ReadKey, NoTerminalGivesUnknownAtOnceAndReadsNothing) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  test::write_all(fds[1], "j");
  auto k = read_key(fds[0]);
  ASSERT_TRUE(k);
  EXPECT_EQ(k->kind, KeyKind::Unknown);
  char c = 0;
  EXPECT_EQ(::read(fds[0], &c, 1), 1);
  EXPECT_EQ(c, 'j');
  ::close(fds[0]);
  ::close(fds[1]);
}

// Closing the master makes the slave read fail, and read_key must report that with a message.
TEST(ReadKey, AHungUpTerminalIsAnErrorNotAnEndlessKey) {
  test::PtyPair pty;
  auto raw = RawMode::enter(pty.slave());
  ASSERT_TRUE(raw);
  pty.close_master();
  auto k = read_key(pty.slave());
  ASSERT_FALSE(k);
  EXPECT_FALSE(k.error().message().empty());
}

// The keyboard of a child on its own pty: standard input, or /dev/tty when standard input is
// redirected. The child names the key it read.
int read_one_key_and_name_it() {
  // The exit code names the step that failed: 2 no terminal, 3 raw mode refused, 4 read error, 5 a
  // key other than Up.
  if (!keyboard_is_terminal())
    return 2;
  auto raw = RawMode::enter(keyboard_fd());
  if (!raw)
    return 3;
  // Written only after raw mode is on, so the parent's keys are neither echoed nor held.
  test::write_all(STDOUT_FILENO, "ready\n");
  auto k = read_key(keyboard_fd());
  if (!k)
    return 4;
  return k->kind == KeyKind::Up ? 0 : 5;
}

TEST(Keyboard, IsStandardInputOnATerminal) {
  auto child = test::PtyChild::run(read_one_key_and_name_it);
  ASSERT_TRUE(child.read_until("ready"));
  child.send("\x1b[A");
  EXPECT_EQ(child.wait(), 0) << child.output();
}

// With stdin replaced by /dev/null, the keyboard must come from the controlling pty. The "\x1bOA"
// form of Up is sent to cover it as well.
TEST(Keyboard, FallsBackToTheControllingTerminal) {
  auto child = test::PtyChild::run([] {
    int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, STDIN_FILENO);
    return read_one_key_and_name_it();
  });
  ASSERT_TRUE(child.read_until("ready"));
  child.send("\x1bOA");
  EXPECT_EQ(child.wait(), 0) << child.output();
}

TEST(Keyboard, NoneWithoutAnyTerminal) {
  // A plain child with no controlling terminal and standard input from /dev/null.
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // setsid leaves the child without a controlling terminal, so with stdin from /dev/null
  // keyboard_is_terminal must be false; the child exits 0 only then.
  if (pid == 0) {
    ::setsid();
    int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, STDIN_FILENO);
    ::_exit(keyboard_is_terminal() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

} // namespace
} // namespace bramix::term
