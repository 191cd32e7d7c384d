/*
 * Exercises the dependency picker at two levels. The pure parts come first: apply_key moves a
 * picker::State's cursor and ticks and returns an Action, drawing turns rows and state into lines
 * (windowed to a Screen when one is given), and screen_rows counts the terminal rows a line takes.
 * Then select_dependencies_interactive runs in a child on a pseudo-terminal. Keys are typed on the
 * master, and the exact bytes the child writes are compared, including the erase sequences before
 * each redraw and the final result line.
 */
#include "main/picker.hpp"
#include "platform/async/runtime.hpp"
#include "unit/term/pty.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <regex>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace bramix {
namespace {

using term::Key;
using term::KeyKind;

// Builds a listed dependency with the given newest version. A nullopt newest version is drawn as
// "?".
Dependency candidate(std::string name, std::string current, std::optional<std::string> latest) {
  auto d = listed_dependency(std::move(name), std::move(current), DependencyKind::Normal);
  d.latest = std::move(latest);
  return d;
}

DependencyList three_rows() {
  return {candidate("a", "^1.0.0", "2.0.0"), candidate("@s/b", "~1.0.0", "1.5.0"),
          candidate("c", "1", std::nullopt)};
}

// The rows of a drawing as "cursor tick name" triples, to compare states at a glance.
std::string rows_of(picker::State state) {
  // Writes two characters per row. For example, three rows with row 0 ticked and the cursor on row
  // 1 give " x>. .".
  std::string out;
  for (std::size_t i = 0; i < state.ticked.size(); ++i)
    out += std::string(i == state.cursor ? ">" : " ") + (state.ticked[i] ? "x" : ".");
  return out;
}

// keys are applied to a fresh three-row state, and last is the Action returned by the final key.
struct KeysCase {
  const char* what;
  std::vector<Key> keys;
  const char* rows; // per row: ">" on the cursor, "x" when ticked
  picker::Action last;
};

class PickerKeys : public ::testing::TestWithParam<KeysCase> {};

TEST_P(PickerKeys, MoveTheStateAsTheKeyTableSays) {
  picker::State state(3);
  picker::Action last = picker::Action::Redraw;
  for (const Key& key : GetParam().keys)
    last = picker::apply_key(state, key);
  EXPECT_EQ(rows_of(state), GetParam().rows) << GetParam().what;
  EXPECT_EQ(last, GetParam().last) << GetParam().what;
}

Key ch(char32_t c) {
  return Key::character(c);
}
Key of(KeyKind k) {
  return Key::of(k);
}

// The table also shows that Enter with nothing ticked does not confirm, and that a ticks every row
// when some or none are ticked. With every row ticked, A unticks them all. Keys with no binding
// still report Redraw.
INSTANTIATE_TEST_SUITE_P(
    Cases, PickerKeys,
    ::testing::Values(
        KeysCase{"up from the first row wraps to the last",
                 {of(KeyKind::Up)},
                 " . .>.",
                 picker::Action::Redraw},
        KeysCase{"k is up", {ch('k'), ch('k')}, " .>. .", picker::Action::Redraw},
        KeysCase{"down from the last row wraps to the first",
                 {of(KeyKind::Down), ch('j'), of(KeyKind::Down)},
                 ">. . .",
                 picker::Action::Redraw},
        KeysCase{"space flips the cursor's row",
                 {of(KeyKind::Space), ch('j'), of(KeyKind::Space), of(KeyKind::Space)},
                 " x>. .",
                 picker::Action::Redraw},
        KeysCase{"a with one row ticked ticks all",
                 {of(KeyKind::Space), ch('a')},
                 ">x x x",
                 picker::Action::Redraw},
        KeysCase{"A again unticks all", {ch('a'), ch('A')}, ">. . .", picker::Action::Redraw},
        KeysCase{"upper-case J K Q, arrows sideways and Ctrl+C change nothing",
                 {ch('J'), ch('K'), ch('Q'), of(KeyKind::Left), of(KeyKind::Right),
                  of(KeyKind::Tab), of(KeyKind::BackTab), of(KeyKind::Backspace),
                  of(KeyKind::Delete), of(KeyKind::Insert), of(KeyKind::Home), of(KeyKind::End),
                  of(KeyKind::PageUp), of(KeyKind::PageDown), of(KeyKind::CtrlC),
                  of(KeyKind::Unknown), ch(U'é')},
                 ">. . .",
                 picker::Action::Redraw},
        KeysCase{"enter with a ticked row confirms",
                 {ch('j'), of(KeyKind::Space), of(KeyKind::Enter)},
                 " .>x .",
                 picker::Action::Confirm},
        KeysCase{"enter with nothing ticked stays",
                 {of(KeyKind::Enter)},
                 ">. . .",
                 picker::Action::Redraw},
        KeysCase{"escape skips", {of(KeyKind::Escape)}, ">. . .", picker::Action::Skip},
        KeysCase{"q skips", {ch('q')}, ">. . .", picker::Action::Skip},
        KeysCase{"r asks for the report", {ch('R')}, ">. . .", picker::Action::Report}));

// Enter with nothing ticked only sets a status line. The status appears in the next drawing and is
// gone from the one after, which has five lines instead of six.
TEST(PickerDrawing, ShowsTheStatusOnceAndMarksCursorAndTicks) {
  auto rows = three_rows();
  picker::State state(rows.size());
  picker::apply_key(state, of(KeyKind::Enter));
  picker::apply_key(state, ch('j'));
  picker::apply_key(state, of(KeyKind::Space));
  // Removes SGR style sequences (escape, '[', digits and semicolons, then 'm') so the text
  // compares the same whatever the colour settings.
  auto strip = [](std::vector<std::string> lines) {
    for (auto& l : lines)
      l = std::regex_replace(l, std::regex("\x1b\\[[0-9;]*m"), "");
    return lines;
  };
  auto first = strip(picker::drawing("npm (package.json)", rows, state));
  EXPECT_EQ(first, (std::vector<std::string>{
                       "Select dependencies to update for npm (package.json)",
                       "  keys: r open report, ↑/↓ navigate, Space toggle, a toggle all, Enter "
                       "confirm, Esc skip",
                       "  No dependencies selected.",
                       "    [ ] a ^1.0.0 → 2.0.0",
                       "  > [x] @s/b ~1.0.0 → 1.5.0",
                       "    [ ] c 1 → ?",
                   }));
  auto second = picker::drawing("npm (package.json)", rows, state);
  EXPECT_EQ(second.size(), 5u);
  EXPECT_EQ(picker::ticked_names(state, rows), (std::vector<std::string>{"@s/b"}));
}

// The candidate rows a drawing shows, as their names joined by blanks.
std::string shown_names(const std::vector<std::string>& lines, const DependencyList& rows) {
  // Requiring a blank on each side of the name keeps it from matching inside another row's text.
  std::string out;
  for (const auto& line : lines)
    for (const auto& dep : rows)
      if (line.find(" " + dep.name + " ") != std::string::npos)
        out += (out.empty() ? "" : " ") + dep.name;
  return out;
}

// screen is {columns, rows}. A rows value of 0 is the unknown-height case, in which every row is
// drawn.
struct WindowCase {
  const char* what;
  picker::Screen screen;
  std::vector<Key> keys; // each followed by a drawing
  const char* shown;     // the rows of the last drawing
};

class PickerWindow : public ::testing::TestWithParam<WindowCase> {};

// Rows "r0".."r5"; "r3" is long enough to take two rows of a 40-column screen.
TEST_P(PickerWindow, ShowsTheRowsAroundTheCursorThatFit) {
  DependencyList rows;
  // r3's 30-character current version wraps on 40 columns. On {40, 9}, the window r1 r2 r3 uses 1
  // row for the title, 3 for the key line, 1 each for r1 and r2 and 2 for r3: 8 in all. Adding r0
  // would reach 9.
  for (int i = 0; i < 6; ++i)
    rows.push_back(candidate("r" + std::to_string(i), i == 3 ? std::string(30, '^') : "^1", "2"));
  picker::State state(rows.size());
  auto lines = picker::drawing("x", rows, state, GetParam().screen);
  for (const Key& key : GetParam().keys) {
    picker::apply_key(state, key);
    lines = picker::drawing("x", rows, state, GetParam().screen);
  }
  EXPECT_EQ(shown_names(lines, rows), GetParam().shown) << GetParam().what;
  std::size_t used = 0;
  for (const auto& line : lines)
    used += picker::screen_rows(line, GetParam().screen.columns);
  // For screens taller than 4 rows, the lines must leave a row free. On {200, 6}, two header rows
  // plus three candidates use 5, and with the status line only two candidates fit. On {200, 2},
  // the header plus the cursor row already take 3, so no such bound holds.
  if (GetParam().screen.rows > 4) {
    EXPECT_LT(used, GetParam().screen.rows) << GetParam().what;
  }
}

// On 200 columns the header takes two rows; on 40, the key line takes three.
INSTANTIATE_TEST_SUITE_P(
    Cases, PickerWindow,
    ::testing::Values(
        WindowCase{"unknown height: every row", {200, 0}, {}, "r0 r1 r2 r3 r4 r5"},
        WindowCase{"all fit", {200, 9}, {ch('k')}, "r0 r1 r2 r3 r4 r5"},
        WindowCase{"the first rows", {200, 6}, {}, "r0 r1 r2"},
        WindowCase{"down within", {200, 6}, {ch('j'), ch('j')}, "r0 r1 r2"},
        WindowCase{"down past the end", {200, 6}, {ch('j'), ch('j'), ch('j')}, "r1 r2 r3"},
        WindowCase{"up from the first", {200, 6}, {ch('k')}, "r3 r4 r5"},
        WindowCase{"up past the top", {200, 6}, {ch('k'), ch('k'), ch('k'), ch('k')}, "r2 r3 r4"},
        WindowCase{"the status takes a row", {200, 6}, {of(KeyKind::Enter)}, "r0 r1"},
        WindowCase{"a wrapped row takes two", {40, 9}, {ch('j'), ch('j'), ch('j')}, "r1 r2 r3"},
        WindowCase{"too small: the cursor row alone", {200, 2}, {ch('j')}, "r1"}));

// The picker in a child whose terminal is a pseudo-terminal: keys are typed on the master and
// the child prints what the picker returned, and whether the terminal's mode came back.
class PickerOnTerminal : public ::testing::Test {
protected:
  // Runs inside the child. A nonzero columns sets the window size seen through standard error to
  // 24 rows by that many columns, and stderr_to_file points standard error at /dev/null instead.
  // After the picker returns, the terminal's local modes on standard input are read, and ECHO and
  // ICANON both set counts as restored.
  static int run_picker_child(bool stderr_to_file, unsigned short columns) {
    if (columns != 0) {
      winsize size{24, columns, 0, 0};
      ::ioctl(2, TIOCSWINSZ, &size);
    }
    if (stderr_to_file) {
      int null_fd = ::open("/dev/null", O_WRONLY);
      ::dup2(null_fd, 2);
    }
    Result<std::vector<std::string>> picked = fail("not run");
    async::run_main([&]() -> async::Task<int> {
      CandidateList all;
      picked = co_await select_dependencies_interactive("npm (package.json)", three_rows(), all);
      co_return 0;
    });
    termios mode{};
    ::tcgetattr(0, &mode);
    bool restored = (mode.c_lflag & ECHO) && (mode.c_lflag & ICANON);
    std::string names;
    if (picked) {
      for (const auto& n : *picked)
        names += (names.empty() ? "" : ",") + n;
      std::printf("RESULT[%s] restored=%d\n", names.c_str(), restored ? 1 : 0);
    } else {
      std::printf("ERROR[%s] restored=%d\n", picked.error().message().c_str(), restored ? 1 : 0);
    }
    std::fflush(stdout);
    return 0;
  }

  // The tests compare the output byte for byte with unstyled text, so NO_COLOR is set and
  // CLICOLOR_FORCE removed for the child.
  static test::PtyChild start(bool stderr_to_file = false, unsigned short columns = 0) {
    test::PtyOptions options;
    options.set_env = {"NO_COLOR=1", "TERM=xterm"};
    options.unset_env = {"CLICOLOR_FORCE"};
    return test::PtyChild::run([=] { return run_picker_child(stderr_to_file, columns); }, options);
  }

  // Reads until `needle` appears after byte `from` of the output.
  static bool await_after(test::PtyChild& child, std::size_t from, std::string_view needle) {
    // Gives the child ten seconds in all. Each read waits up to 20 ms for a sentinel that is not
    // expected to appear, so it only gathers output, and the search then restarts from `from`.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (child.output().find(needle, from) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline)
        return false;
      child.read_until("\x01 never", std::chrono::milliseconds(20));
    }
    return true;
  }

  // Types one key and waits for the drawing it causes to show `needle`.
  static void press(test::PtyChild& child, std::string_view key, std::string_view needle) {
    // Noting the output size before sending means only the drawing this key causes is searched.
    // Otherwise an earlier drawing that already shows the needle would match at once.
    std::size_t from = child.output().size();
    child.send(key);
    ASSERT_TRUE(await_after(child, from, needle)) << "after key " << key << ":\n" << child.output();
  }

  // Builds one cursor-up and erase-line sequence per row, then a carriage return. These are the
  // bytes the picker sends to wipe `lines` rows before it redraws or exits.
  static std::string clear(std::size_t lines) {
    std::string out;
    for (std::size_t i = 0; i < lines; ++i)
      out += "\x1b[1A\x1b[2K";
    return out + "\r";
  }
};

// Trace from the cursor on a: k wraps to c, Space ticks c, j wraps back to a, the arrows go to
// @s/b and back, and Space ticks a. Although c was ticked first, the result lists a before c.
TEST_F(PickerOnTerminal, NavigatesTicksAndReturnsNamesInRowOrder) {
  auto child = start();
  ASSERT_TRUE(await_after(child, 0, "    [ ] c 1 → ?\r\n")) << child.output();
  press(child, "k", "  > [ ] c 1 → ?");          // up from the first row wraps
  press(child, " ", "  > [x] c 1 → ?");          // tick c first
  press(child, "j", "  > [ ] a ^1.0.0 → 2.0.0"); // down from the last wraps
  press(child, "\x1b[B", "  > [ ] @s/b");        // arrow down
  press(child, "\x1b[A", "  > [ ] a");           // arrow up
  press(child, " ", "  > [x] a ^1.0.0 → 2.0.0");
  std::size_t before_enter = child.output().size();
  child.send("\r");
  EXPECT_EQ(child.wait(), 0);
  // Enter clears exactly the rows drawn (the key line is wider than the 80 columns and takes two),
  // then the names come in row order.
  EXPECT_EQ(child.output().substr(before_enter), clear(6) + "RESULT[a,c] restored=1\r\n");
}

// At 80 columns a drawing takes 6 rows: the header, the key line's two and three candidates. With
// the status line it takes 7, which is why the key after Enter clears 7 and Escape later clears 6.
// Escape returns an empty list, not an error.
TEST_F(PickerOnTerminal, EnterWithNothingTickedShowsTheStatusOnceAndEscapeSkips) {
  auto child = start();
  ASSERT_TRUE(await_after(child, 0, "    [ ] c 1 → ?\r\n")) << child.output();
  std::size_t before = child.output().size();
  press(child, "\r", "    [ ] c 1 → ?\r\n");
  EXPECT_EQ(child.output().substr(before),
            clear(6) +
                "Select dependencies to update for npm (package.json)\r\n"
                "  keys: r open report, ↑/↓ navigate, Space toggle, a toggle all, Enter confirm, "
                "Esc skip\r\n"
                "  No dependencies selected.\r\n"
                "  > [ ] a ^1.0.0 → 2.0.0\r\n"
                "    [ ] @s/b ~1.0.0 → 1.5.0\r\n"
                "    [ ] c 1 → ?\r\n");
  // The status line is gone in the next drawing, and its line is cleared with the others.
  before = child.output().size();
  press(child, "J", "    [ ] c 1 → ?\r\n");
  EXPECT_EQ(child.output().substr(before, clear(7).size()), clear(7));
  EXPECT_EQ(child.output().find("No dependencies selected.", before), std::string::npos);
  // "a" ticks every row, "r" changes nothing yet.
  press(child, "a", "    [x] c 1 → ?\r\n");
  press(child, "r", "    [x] c 1 → ?\r\n");
  before = child.output().size();
  child.send("\x1b");
  EXPECT_EQ(child.wait(), 0);
  EXPECT_EQ(child.output().substr(before), clear(6) + "RESULT[] restored=1\r\n");
}

TEST_F(PickerOnTerminal, OnANarrowTerminalClearsEveryRowTheWrappedLinesTook) {
  // 20 columns: the header takes 3 rows, the key line 5, the first two candidate rows 2 each and
  // the last one 1: 13 in all.
  auto child = start(false, 20);
  ASSERT_TRUE(await_after(child, 0, "    [ ] c 1 → ?\r\n")) << child.output();
  std::size_t before = child.output().size();
  press(child, "j", "    [ ] c 1 → ?\r\n");
  EXPECT_EQ(child.output().substr(before, clear(13).size()), clear(13)) << child.output();
  before = child.output().size();
  child.send("q");
  EXPECT_EQ(child.wait(), 0);
  EXPECT_EQ(child.output().substr(before), clear(13) + "RESULT[] restored=1\r\n");
}

// Worked rows: 21 x on 20 columns need 2 rows, 41 need 3, and a width of 0 counts every line as
// one row. A wide character that would cross the edge moves to the next row, so 19 x plus one take
// 2 rows while 18 x plus one fit in 1. A character encoded in two bytes counts one column, so 4 +
// 16 = 20 fits.
TEST(PickerScreenRows, CountsTheRowsAWrappedLineTakes) {
  struct Case {
    std::string line;
    std::size_t columns;
    std::size_t rows;
  } cases[] = {
      {"", 20, 1},
      {std::string(20, 'x'), 20, 1},
      {std::string(21, 'x'), 20, 2},
      {std::string(41, 'x'), 20, 3},
      {std::string(500, 'x'), 0, 1},
      // Styles take no room; "→" takes one column, a wide character two.
      {"\x1b[2m" + std::string(20, 'x') + "\x1b[0m", 20, 1},
      {std::string(19, 'x') + "→", 20, 1},
      {std::string(19, 'x') + "界", 20, 2},
      {std::string(18, 'x') + "界", 20, 1},
      {"caf\xc3\xa9" + std::string(16, 'x'), 20, 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(picker::screen_rows(c.line, c.columns), c.rows) << c.line << " in " << c.columns;
}

// With standard error on /dev/null, the picker fails with PICKER_NEEDS_TERMINAL before drawing
// anything. The output therefore holds the error line alone, and the mode, which was never
// changed, reads as restored.
TEST_F(PickerOnTerminal, WithoutATerminalOnStandardErrorItFailsAtOnce) {
  auto child = start(/*stderr_to_file=*/true);
  EXPECT_EQ(child.wait(), 0);
  EXPECT_EQ(child.output(), std::string("ERROR[") + PICKER_NEEDS_TERMINAL + "] restored=1\r\n");
}

} // namespace
} // namespace bramix
