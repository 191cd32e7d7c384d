/*
 * Draws terminal progress bars on standard error, or returns no-op bars when drawing is off.
 * make_bar decides this once per bar. Drawn bars register in a shared list, newest last, so
 * print_above can erase the newest bar, write its text and redraw the bar below it. Each drawing
 * must pass a RedrawLimit and is built from render_line and render_cells.
 */
#include "progress/progress.hpp"

#include "platform/term/escape.hpp"
#include "platform/term/style.hpp"
#include "platform/term/terminal.hpp"
#include "platform/term/writer.hpp"

#include <array>
#include <cstdlib>
#include <limits>
#include <vector>

namespace bramix::progress {
namespace {

constexpr std::string_view FILLED = "━";
constexpr std::string_view HEAD = "╸";
constexpr std::string_view EMPTY = "─";
constexpr std::array<std::string_view, 10> SPINNER = {"⠋", "⠙", "⠹", "⠸", "⠼",
                                                      "⠴", "⠦", "⠧", "⠇", "⠏"};

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr)
    return std::nullopt;
  return std::string(value);
}

std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i)
    out += s;
  return out;
}

// floor(BAR_CELLS * pos / len) for 0 < pos < len, without overflow for any 64-bit values.
std::size_t filled_cells(std::uint64_t pos, std::uint64_t len) {
  constexpr std::uint64_t cells = BAR_CELLS;
  // When pos·30 fits in 64 bits the integer division is exact. Beyond that the quotient is taken
  // in long double, which may round up to 30 when pos is close to len, so it is clamped to 29 to
  // leave room for the head cell.
  if (pos <= std::numeric_limits<std::uint64_t>::max() / cells)
    return static_cast<std::size_t>(pos * cells / len);
  auto f = static_cast<std::size_t>(static_cast<long double>(pos) * cells /
                                    static_cast<long double>(len));
  return f < BAR_CELLS ? f : BAR_CELLS - 1;
}

class HiddenBar final : public Bar {
public:
  void inc() override {}
  void set_message(std::string) override {}
  void finish_and_clear() override {}
};

class DrawnBar;

// The drawn bars not yet finished, oldest first; the newest is the one on the cursor's line.
std::vector<DrawnBar*>& live_bars() {
  // Bars add themselves when built and remove themselves when finished; the destructor finishes,
  // so the list holds no destroyed bar.
  static std::vector<DrawnBar*> bars;
  return bars;
}

class DrawnBar final : public Bar {
public:
  DrawnBar(BarKind kind, std::uint64_t length, bool colours, Sink sink, Clock clock)
      : kind_(kind), len_(length), colours_(colours), sink_(std::move(sink)),
        clock_(std::move(clock)) {
    live_bars().push_back(this);
    // A fresh limit always admits its first call, so a new bar appears at once.
    if (limit_.admit(clock_()))
      draw();
  }
  ~DrawnBar() override { finish_and_clear(); }

  // Erases the bar, writes `text` in its place and draws the bar again below it.
  void write_above(std::string_view text) {
    std::string out;
    // The erase sequence is sent only when the bar is on screen; after a refused or cleared
    // drawing there is nothing to erase.
    if (drawn_)
      out = "\r\x1b[2K";
    out += text;
    sink_(out);
    drawn_ = false;
    // If the limit refuses, the bar stays erased until a later admitted inc draws it.
    if (limit_.admit(clock_()))
      draw();
  }

  void inc() override {
    if (finished_)
      return;
    // pos_ advances even when the drawing is refused, so the next admitted drawing shows the true
    // count.
    ++pos_;
    if (limit_.admit(clock_()))
      draw();
  }
  // No template shows the message, so the line does not change.
  void set_message(std::string message) override { message_ = std::move(message); }
  void finish_and_clear() override {
    if (finished_)
      return;
    // finished_ makes a second call, such as the destructor's after an explicit finish, do
    // nothing.
    finished_ = true;
    std::erase(live_bars(), this);
    if (drawn_)
      sink_("\r\x1b[2K");
  }

private:
  void draw() {
    std::string line = "\r";
    // frame_ advances once per drawing, so the spinner turns no faster than the redraw limit
    // allows.
    line += render_line(kind_, pos_, len_, frame_++, colours_);
    line += "\x1b[K";
    sink_(line);
    drawn_ = true;
  }

  BarKind kind_;
  std::uint64_t len_;
  std::uint64_t pos_ = 0;
  bool colours_;
  Sink sink_;
  Clock clock_;
  RedrawLimit limit_;
  std::size_t frame_ = 0;
  std::string message_;
  bool drawn_ = false;
  bool finished_ = false;
};

std::unique_ptr<Bar> make_bar(BarKind kind, std::uint64_t length) {
  // bars_drawn gets the raw environment values, so NO_COLOR set to anything, even an empty value,
  // hides the bar.
  if (!bars_drawn(term::is_terminal(term::Stream::Err), env("NO_COLOR"), env("TERM")))
    return std::make_unique<HiddenBar>();
  // Drawn implies a terminal and NO_COLOR unset, where the stream's colour rule reduces to
  // "CLICOLOR is not 0, unless CLICOLOR_FORCE is set and not 0".
  bool colours = term::colours_enabled(term::Stream::Err);
  // Draw errors are ignored: a bar that cannot be drawn must not end a command.
  auto sink = [](std::string_view bytes) { (void)term::Writer(2).write(bytes); };
  auto clock = [] { return std::chrono::steady_clock::now(); };
  return drawn_bar(kind, length, colours, sink, clock);
}

} // namespace

void print_above(std::string_view raw) {
  // Warnings are made of outside texts (names, server messages) and none of our styles.
  std::string text = term::shown(raw, term::Stream::Err);
  if (!live_bars().empty()) {
    live_bars().back()->write_above(text);
    return;
  }
  (void)term::Writer(2).write(text);
}

bool bars_drawn(bool stderr_terminal, const std::optional<std::string>& no_color,
                const std::optional<std::string>& term) {
  return stderr_terminal && !no_color && term && *term != "dumb";
}

std::string render_cells(BarKind kind, std::uint64_t pos, std::uint64_t len, bool colours) {
  std::size_t filled = 0;
  bool head = false;
  // Complete covers pos at or past len, and also len 0, where no fraction exists; pos 0 leaves
  // filled at 0 with no head.
  if (len == 0 || pos >= len) {
    filled = BAR_CELLS;
  } else if (pos > 0) {
    filled = filled_cells(pos, len);
    head = true;
  }
  // With a head, filled is at most 29, so rest never underflows. For pos 1 of 3: filled 10, one
  // head, rest 19, which makes 30 cells.
  std::size_t rest = BAR_CELLS - filled - (head ? 1 : 0);
  std::string done = repeat(FILLED, filled);
  if (head)
    done += HEAD;
  std::string todo = repeat(EMPTY, rest);
  if (!colours)
    return done + todo;
  term::Style colour = kind == BarKind::Check ? term::Style::Cyan : term::Style::Green;
  std::string out;
  if (!done.empty())
    out += term::styled(done, {colour});
  if (!todo.empty())
    out += term::styled(todo, {term::Style::Dim});
  return out;
}

std::string render_line(BarKind kind, std::uint64_t pos, std::uint64_t len,
                        std::size_t spinner_frame, bool colours) {
  std::string line = "  ";
  if (kind == BarKind::Report) {
    std::string_view frame = SPINNER[spinner_frame % SPINNER.size()];
    line += colours ? term::styled(frame, {term::Style::Cyan}) : std::string(frame);
    line += ' ';
  }
  line += render_cells(kind, pos, len, colours);
  line += ' ';
  line += std::to_string(pos);
  line += '/';
  line += std::to_string(len);
  line += kind == BarKind::Check ? " checked" : " report";
  return line;
}

bool RedrawLimit::admit(TimePoint now) {
  // last_ moves only on an admitted drawing, so calls every 30 ms are admitted at 0, 60 and 120 ms
  // rather than never.
  if (last_ && now - *last_ < REDRAW_INTERVAL)
    return false;
  last_ = now;
  return true;
}

std::unique_ptr<Bar> drawn_bar(BarKind kind, std::uint64_t length, bool colours, Sink sink,
                               Clock clock) {
  return std::make_unique<DrawnBar>(kind, length, colours, std::move(sink), std::move(clock));
}

std::unique_ptr<Bar> check_progress_bar(std::uint64_t length) {
  return make_bar(BarKind::Check, length);
}

std::unique_ptr<Bar> report_progress_bar(std::uint64_t length) {
  return make_bar(BarKind::Report, length);
}

} // namespace bramix::progress
