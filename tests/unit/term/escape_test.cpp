#include "platform/term/escape.hpp"

#include <gtest/gtest.h>

namespace bramix::term {
namespace {

TEST(EscapeControls, EscapesControlCharactersButLineFeedAndTab) {
  struct Case {
    std::string text;
    std::string expected;
  } cases[] = {
      {"plain-name 1.0", "plain-name 1.0"},
      {"", ""},
      {"line\nnext\ttab", "line\nnext\ttab"},
      {"\x1b[2Jwiped", "\\x1b[2Jwiped"},
      {"title\x1b]0;owned\x07", "title\\x1b]0;owned\\x07"},
      {std::string("nul\0byte", 8), "nul\\x00byte"},
      {"cr\r\nlf", "cr\\x0d\nlf"},
      {"del\x7f", "del\\x7f"},
      {"\x01\x1f", "\\x01\\x1f"},
      // C1 controls as UTF-8 (U+009B is a one-character CSI on some terminals).
      {"c1\xc2\x9b"
       "31m",
       "c1\\x9b31m"},
      {"\xc2\x80\xc2\x9f", "\\x80\\x9f"},
      // Printable characters outside ASCII and ill-formed bytes stay as they are.
      {"caf\xc3\xa9 \xc2\xa0 \xe2\x86\x92", "caf\xc3\xa9 \xc2\xa0 \xe2\x86\x92"},
      {"\xc2", "\xc2"},
      {"\x9b", "\x9b"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(escape_controls(c.text), c.expected) << c.expected;
}

TEST(Shown, LeavesTextAloneOffATerminal) {
  // ctest gives the test binary pipes, never a terminal.
  EXPECT_EQ(shown("\x1b[31mred", Stream::Out), "\x1b[31mred");
  EXPECT_EQ(shown("\x1b[31mred", Stream::Err), "\x1b[31mred");
}

} // namespace
} // namespace bramix::term
