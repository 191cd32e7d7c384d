#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace bramix::progress {

// A progress bar on standard error. Hidden (writes nothing at all) unless standard error is a
// terminal, NO_COLOR is unset and TERM is set and not "dumb". Redrawn at most 20 times a second.
class Bar {
public:
  virtual ~Bar() = default;
  virtual void inc() = 0;
  virtual void set_message(std::string message) = 0;
  // Erases the bar's line; nothing of it remains. Also done when a bar is destroyed unfinished.
  virtual void finish_and_clear() = 0;
};

// "  {bar:30.cyan/dim} {pos}/{len} checked"
std::unique_ptr<Bar> check_progress_bar(std::uint64_t length);
// "  {spinner:.cyan} {bar:30.green/dim} {pos}/{len} report"
std::unique_ptr<Bar> report_progress_bar(std::uint64_t length);

// Writes `text` (whole lines, each ending in a line feed) to standard error so that it does not
// run into a bar: the newest bar still on screen is erased first and drawn again below the text
// (when the redraw limit allows; else at its next change). Without a bar it is a plain write.
// For warnings written while look-ups advance a bar; control characters in them are escaped when
// standard error is a terminal. Main thread only, like the bars.
void print_above(std::string_view text);

// What the two bars are made of, exposed for tests.

enum class BarKind : std::uint8_t { Check, Report };

inline constexpr std::size_t BAR_CELLS = 30;
// The least time between two drawings of one bar: 20 drawings a second.
inline constexpr std::chrono::milliseconds REDRAW_INTERVAL{50};

// Whether bars are drawn at all, given whether standard error is a terminal and the values of
// NO_COLOR and TERM (absent = unset).
bool bars_drawn(bool stderr_terminal, const std::optional<std::string>& no_color,
                const std::optional<std::string>& term);

// The 30 cells for `pos` of `len`: "─" only at 0, "━" only when complete (also for a length of
// 0, and past the end), else floor(30·pos/len) "━", one "╸" and "─" for the rest. With colours
// the finished part ("━" and "╸") is `kind`'s colour (cyan, green) and the rest dimmed, each part
// as one styled run; an empty part is left out.
std::string render_cells(BarKind kind, std::uint64_t pos, std::uint64_t len, bool colours);

// The bar's whole line as the template lays it out, without line control. `spinner_frame` picks
// the spinner character of the report bar (taken modulo the frame count).
std::string render_line(BarKind kind, std::uint64_t pos, std::uint64_t len,
                        std::size_t spinner_frame, bool colours);

// Admits one drawing per `REDRAW_INTERVAL`; the first is always admitted.
class RedrawLimit {
public:
  using TimePoint = std::chrono::steady_clock::time_point;
  bool admit(TimePoint now);

private:
  std::optional<TimePoint> last_;
};

using Sink = std::function<void(std::string_view)>;
using Clock = std::function<RedrawLimit::TimePoint()>;

// A drawn bar writing to `sink` and timed by `clock`. It draws its first state at once; each
// drawing is "\r", the line and "\x1b[K" (erase to the end of the line); clearing is "\r\x1b[2K"
// and only follows a drawing.
std::unique_ptr<Bar> drawn_bar(BarKind kind, std::uint64_t length, bool colours, Sink sink,
                               Clock clock);

} // namespace bramix::progress
