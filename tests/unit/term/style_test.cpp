/*
 * Tests the terminal colour decision and the bytes of styled text. `colour_rule` is checked as a
 * pure function of the three variables and whether the stream is a terminal. `paint` and
 * `colours_enabled` read the real environment and keep their first answer, so those cases run in
 * child processes.
 */
#include "platform/term/style.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace bramix::term {
namespace {

// The rows show the order of precedence. A CLICOLOR_FORCE value other than "0" turns colour on.
// Otherwise any NO_COLOR value, even an empty one, turns it off. Otherwise colour needs a terminal
// and a CLICOLOR value other than "0". A force value of "0" counts the same as an unset one.
TEST(ColourRule, ForceThenNoColorThenTerminalAndClicolor) {
  using O = std::optional<std::string>;
  struct Case {
    O force, no_color, clicolor;
    bool terminal, expected;
  } cases[] = {
      {{}, {}, {}, true, true},
      {{}, {}, {}, false, false},
      {{}, {}, O("0"), true, false},
      {{}, {}, O("1"), true, true},
      {{}, {}, O(""), true, true},
      {{}, O("1"), {}, true, false},
      {{}, O(""), {}, true, false}, // set, even empty, counts
      {O("1"), O("1"), O("0"), false, true},
      {O(""), {}, {}, false, true}, // set to anything but "0"
      {O("0"), {}, {}, false, false},
      {O("0"), {}, {}, true, true},
      {O("0"), O("1"), {}, true, false},
  };
  for (const auto& c : cases) {
    // The fields are given by position, so their order must match ColourEnv's members.
    ColourEnv env{c.force, c.no_color, c.clicolor};
    // The message prints "<unset>" for a missing value, so that an unset variable and an empty one
    // can be told apart.
    EXPECT_EQ(colour_rule(env, c.terminal), c.expected)
        << "force=" << c.force.value_or("<unset>") << " no_color=" << c.no_color.value_or("<unset>")
        << " clicolor=" << c.clicolor.value_or("<unset>") << " terminal=" << c.terminal;
  }
}

// Each style adds its own escape in the order listed, and the text is followed by one reset. With
// no styles the text comes back bare, without a reset.
TEST(Styled, ExactBytes) {
  EXPECT_EQ(styled("ok", {Style::Green}), "\x1b[32mok\x1b[0m");
  EXPECT_EQ(styled("x", {Style::Bold, Style::Red}), "\x1b[1m\x1b[31mx\x1b[0m");
  EXPECT_EQ(styled("•", {Style::Dim}), "\x1b[2m•\x1b[0m");
  EXPECT_EQ(styled("w", {Style::Yellow, Style::Cyan}), "\x1b[33m\x1b[36mw\x1b[0m");
  EXPECT_EQ(styled("plain", {}), "plain");
}

// colours_enabled caches its answer for the process, so each case runs in a fresh one.
class PaintFresh : public ::testing::Test {
protected:
  // The threadsafe style runs each child as a fresh run of the test binary, so no colour answer is
  // cached yet.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// The first paint fixes the answer to "coloured". Changing the variables afterwards must not alter
// what colours_enabled reports.
TEST_F(PaintFresh, ForcedColourIsDecidedOnceAndKept) {
  EXPECT_EXIT(
      {
        ::setenv("CLICOLOR_FORCE", "1", 1);
        bool first = paint("a", {Style::Red}, Stream::Out) == "\x1b[31ma\x1b[0m";
        ::setenv("CLICOLOR_FORCE", "0", 1);
        ::setenv("NO_COLOR", "1", 1);
        bool kept = colours_enabled(Stream::Out);
        std::exit(first && kept ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// An empty NO_COLOR still counts as set, and it turns off colour on both streams.
TEST_F(PaintFresh, NoColorGivesPlainText) {
  EXPECT_EXIT(
      {
        ::unsetenv("CLICOLOR_FORCE");
        ::setenv("NO_COLOR", "", 1);
        bool plain = paint("a", {Style::Red}, Stream::Err) == "a" &&
                     paint("b", {Style::Bold}, Stream::Out) == "b";
        std::exit(plain ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace bramix::term
