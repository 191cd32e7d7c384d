#include "progress/progress.hpp"
#include "unit/term/pty.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace bramix::progress {
namespace {

using namespace std::chrono_literals;

std::string cells(std::size_t filled, bool head, std::size_t rest) {
  std::string s;
  for (std::size_t i = 0; i < filled; ++i)
    s += "━";
  if (head)
    s += "╸";
  for (std::size_t i = 0; i < rest; ++i)
    s += "─";
  return s;
}

TEST(RenderCells, SplitsThirtyCellsByProgress) {
  constexpr auto max = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    std::uint64_t pos, len;
    std::size_t filled;
    bool head;
    std::size_t rest;
  } cases[] = {
      {0, 30, 0, false, 30},        {30, 30, 30, false, 0}, {15, 30, 15, true, 14},
      {1, 30, 1, true, 28},         {29, 30, 29, true, 0},  {1, 100, 0, true, 29},
      {99, 100, 29, true, 0},       {2, 3, 20, true, 9},    {0, 0, 30, false, 0},
      {7, 3, 30, false, 0},         {0, 1, 0, false, 30},   {max - 1, max, 29, true, 0},
      {max / 2, max, 14, true, 15},
  };
  for (const auto& c : cases)
    EXPECT_EQ(render_cells(BarKind::Check, c.pos, c.len, false), cells(c.filled, c.head, c.rest))
        << c.pos << "/" << c.len;
}

TEST(RenderCells, FinishedPartColouredRestDimmed) {
  const std::string cyan = "\x1b[36m", green = "\x1b[32m", dim = "\x1b[2m", reset = "\x1b[0m";
  EXPECT_EQ(render_cells(BarKind::Check, 15, 30, true),
            cyan + cells(15, true, 0) + reset + dim + cells(0, false, 14) + reset);
  EXPECT_EQ(render_cells(BarKind::Report, 15, 30, true),
            green + cells(15, true, 0) + reset + dim + cells(0, false, 14) + reset);
  EXPECT_EQ(render_cells(BarKind::Check, 0, 4, true), dim + cells(0, false, 30) + reset);
  EXPECT_EQ(render_cells(BarKind::Report, 4, 4, true), green + cells(30, false, 0) + reset);
}

TEST(RenderLine, FollowsTheTemplates) {
  EXPECT_EQ(render_line(BarKind::Check, 3, 7, 0, false),
            "  " + cells(12, true, 17) + " 3/7 checked");
  EXPECT_EQ(render_line(BarKind::Report, 0, 2, 0, false),
            "  ⠋ " + cells(0, false, 30) + " 0/2 report");
  EXPECT_EQ(render_line(BarKind::Report, 0, 2, 11, false),
            "  ⠙ " + cells(0, false, 30) + " 0/2 report");
  EXPECT_EQ(render_line(BarKind::Report, 2, 2, 0, true),
            "  \x1b[36m⠋\x1b[0m \x1b[32m" + cells(30, false, 0) + "\x1b[0m 2/2 report");
  EXPECT_EQ(render_line(BarKind::Check, 0, 0, 0, false),
            "  " + cells(30, false, 0) + " 0/0 checked");
}

TEST(BarsDrawn, NeedTerminalNoColorUnsetAndAUsefulTerm) {
  using O = std::optional<std::string>;
  struct Case {
    bool terminal;
    O no_color, term;
    bool drawn;
  } cases[] = {
      {true, {}, O("xterm-256color"), true},
      {false, {}, O("xterm"), false},
      {true, O(""), O("xterm"), false},
      {true, O("1"), O("xterm"), false},
      {true, {}, {}, false},
      {true, {}, O("dumb"), false},
      {true, {}, O(""), true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(bars_drawn(c.terminal, c.no_color, c.term), c.drawn)
        << c.terminal << " " << c.no_color.value_or("<unset>") << " " << c.term.value_or("<unset>");
}

TEST(RedrawLimit, AdmitsOneDrawingPerFiftyMilliseconds) {
  RedrawLimit limit;
  RedrawLimit::TimePoint t0{};
  struct Step {
    std::chrono::milliseconds at;
    bool admitted;
  } steps[] = {{0ms, true},   {1ms, false},  {49ms, false}, {50ms, true},
               {99ms, false}, {100ms, true}, {400ms, true}, {449ms, false}};
  for (const auto& s : steps)
    EXPECT_EQ(limit.admit(t0 + s.at), s.admitted) << s.at.count();
}

// A drawn bar on a recording sink and a hand-moved clock.
struct Recorder {
  std::vector<std::string> writes;
  RedrawLimit::TimePoint now{};
  std::unique_ptr<Bar> bar(BarKind kind, std::uint64_t len) {
    return drawn_bar(
        kind, len, false, [this](std::string_view b) { writes.emplace_back(b); },
        [this] { return now; });
  }
};

TEST(DrawnBar, DrawsAtOnceThrottlesAndClears) {
  Recorder r;
  auto bar = r.bar(BarKind::Check, 3);
  ASSERT_EQ(r.writes.size(), 1u);
  EXPECT_EQ(r.writes[0], "\r  " + cells(0, false, 30) + " 0/3 checked\x1b[K");
  r.now += 10ms;
  bar->inc();
  bar->set_message("ignored");
  EXPECT_EQ(r.writes.size(), 1u) << "too soon for a redraw";
  r.now += 40ms;
  bar->inc();
  ASSERT_EQ(r.writes.size(), 2u);
  EXPECT_EQ(r.writes[1], "\r  " + cells(20, true, 9) + " 2/3 checked\x1b[K");
  bar->finish_and_clear();
  ASSERT_EQ(r.writes.size(), 3u);
  EXPECT_EQ(r.writes[2], "\r\x1b[2K");
  bar->inc();
  bar->finish_and_clear();
  bar.reset();
  EXPECT_EQ(r.writes.size(), 3u) << "a finished bar writes nothing more";
}

TEST(DrawnBar, NeverMoreThanTwentyDrawingsASecond) {
  std::vector<RedrawLimit::TimePoint> drawn_at;
  RedrawLimit::TimePoint now{};
  auto bar = drawn_bar(
      BarKind::Report, 5000, false, [&](std::string_view) { drawn_at.push_back(now); },
      [&] { return now; });
  for (int i = 0; i < 3000; ++i) {
    now += (i % 7 == 0) ? 13ms : 1ms; // uneven updates
    bar->inc();
  }
  ASSERT_GT(drawn_at.size(), 21u);
  // Any 21 drawings span at least a second.
  for (std::size_t i = 0; i + 20 < drawn_at.size(); ++i)
    EXPECT_GE(drawn_at[i + 20] - drawn_at[i], 1000ms) << i;
}

TEST(DrawnBar, TextPrintedAboveTakesTheBarsLineAndTheBarReturns) {
  Recorder r;
  auto bar = r.bar(BarKind::Check, 2);
  r.now += 60ms;
  print_above("  warning: failed to check a: request failed\n");
  ASSERT_EQ(r.writes.size(), 3u);
  EXPECT_EQ(r.writes[1], "\r\x1b[2K  warning: failed to check a: request failed\n");
  EXPECT_EQ(r.writes[2], "\r  " + cells(0, false, 30) + " 0/2 checked\x1b[K");
  // Too soon to draw again: the bar stays off until its next admitted change, and a finish then
  // has nothing to erase.
  r.now += 10ms;
  print_above("  warning: b\n");
  EXPECT_EQ(r.writes.back(), "\r\x1b[2K  warning: b\n");
  bar->finish_and_clear();
  EXPECT_EQ(r.writes.back(), "\r\x1b[2K  warning: b\n");
}

TEST(DrawnBar, DroppedUnfinishedStillLeavesNothingBehind) {
  Recorder r;
  r.bar(BarKind::Check, 2).reset();
  ASSERT_EQ(r.writes.size(), 2u);
  EXPECT_EQ(r.writes[1], "\r\x1b[2K");
}

// Runs in a fresh process (its colour decision is cached per process): draws both bars the way a
// check and a report do, then writes a marker line on standard error.
TEST(ProgressChild, DISABLED_DrawBothBars) {
  for (auto make : {check_progress_bar, report_progress_bar}) {
    auto bar = make(2);
    bar->inc();
    print_above("  warning: mid\n");
    bar->inc();
    bar->finish_and_clear();
  }
  auto empty = check_progress_bar(0);
  empty->finish_and_clear();
  print_above("  warning: still here\n");
}

std::vector<std::string> self_child_argv() {
  return {"/proc/self/exe", "--gtest_filter=ProgressChild.DISABLED_DrawBothBars",
          "--gtest_also_run_disabled_tests"};
}

// The child's standard error alone, as the pty saw it, with gtest's own lines on standard output
// sent to /dev/null.
std::string bars_on_a_terminal(const test::PtyOptions& options) {
  auto child = test::PtyChild::run(
      [] {
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        auto argv = self_child_argv();
        std::vector<char*> args;
        for (auto& a : argv)
          args.push_back(a.data());
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        return 127;
      },
      options);
  EXPECT_EQ(child.wait(), 0);
  return child.output();
}

const std::vector<std::string> COLOUR_VARS = {"NO_COLOR", "CLICOLOR", "CLICOLOR_FORCE", "TERM"};

TEST(ProgressOnATerminal, DrawnColouredAndCleared) {
  std::string out = bars_on_a_terminal({{"TERM=xterm-256color"}, COLOUR_VARS, ""});
  EXPECT_NE(out.find("\r  \x1b[2m" + cells(0, false, 30) + "\x1b[0m 0/2 checked\x1b[K"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\x1b[36m⠋\x1b[0m"), std::string::npos) << out;
  EXPECT_NE(out.find(" 0/2 report\x1b[K"), std::string::npos) << out;
  EXPECT_NE(out.find(" 0/0 checked\x1b[K\r\x1b[2K"), std::string::npos) << out;
  // A warning written while a bar shows takes the bar's line, and the bar comes back below it.
  EXPECT_NE(out.find(" 0/2 checked\x1b[K\r\x1b[2K  warning: mid\r\n\r  "), std::string::npos)
      << out;
  // Every bar is cleared before the next output; the last warning starts on a clean line.
  EXPECT_NE(out.find("\r\x1b[2K  warning: still here\r\n"), std::string::npos) << out;
}

TEST(ProgressOnATerminal, ClicolorZeroDrawsWithoutColourUnlessForced) {
  std::string plain = bars_on_a_terminal({{"TERM=xterm", "CLICOLOR=0"}, COLOUR_VARS, ""});
  EXPECT_NE(plain.find("\r  " + cells(0, false, 30) + " 0/2 checked\x1b[K"), std::string::npos)
      << plain;
  EXPECT_EQ(plain.find("\x1b[36m"), std::string::npos) << plain;

  std::string forced =
      bars_on_a_terminal({{"TERM=xterm", "CLICOLOR=0", "CLICOLOR_FORCE=1"}, COLOUR_VARS, ""});
  EXPECT_NE(forced.find("\x1b[36m⠋\x1b[0m"), std::string::npos) << forced;
}

TEST(ProgressOnATerminal, HiddenForNoColorOrADumbOrMissingTerm) {
  const std::string only_warning = "  warning: mid\r\n  warning: mid\r\n  warning: still here\r\n";
  EXPECT_EQ(bars_on_a_terminal({{"TERM=xterm", "NO_COLOR="}, COLOUR_VARS, ""}), only_warning);
  EXPECT_EQ(bars_on_a_terminal({{"TERM=dumb"}, COLOUR_VARS, ""}), only_warning);
  EXPECT_EQ(bars_on_a_terminal({{}, COLOUR_VARS, ""}), only_warning);
  EXPECT_EQ(bars_on_a_terminal({{"TERM=xterm", "CLICOLOR_FORCE=1"}, {"NO_COLOR"}, ""})
                    .find("0/2 checked") != std::string::npos,
            true);
}

TEST(ProgressRedirected, WritesNothingAtAllToAFile) {
  char path[] = "/tmp/bramix-progress-XXXXXX";
  int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(fd, STDERR_FILENO);
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::setenv("TERM", "xterm-256color", 1);
    ::setenv("CLICOLOR_FORCE", "1", 1);
    ::unsetenv("NO_COLOR");
    auto argv = self_child_argv();
    std::vector<char*> args;
    for (auto& a : argv)
      args.push_back(a.data());
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::string got;
  char buf[512];
  ssize_t n = 0;
  while ((n = ::pread(fd, buf, sizeof buf, static_cast<off_t>(got.size()))) > 0)
    got.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  ::unlink(path);
  EXPECT_EQ(got, "  warning: mid\n  warning: mid\n  warning: still here\n");
}

} // namespace
} // namespace bramix::progress
