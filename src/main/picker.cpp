#include "main/picker.hpp"

#include "platform/term/style.hpp"
#include "platform/term/terminal.hpp"
#include "platform/term/writer.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <sys/ioctl.h>

namespace bramix {

namespace picker {

Action apply_key(State& state, const term::Key& key) {
  using term::KeyKind;
  const std::size_t rows = state.ticked.size();
  if (key.kind == KeyKind::Up || key.is(U'k')) {
    state.cursor = state.cursor == 0 ? rows - 1 : state.cursor - 1;
  } else if (key.kind == KeyKind::Down || key.is(U'j')) {
    state.cursor = (state.cursor + 1) % rows;
  } else if (key.kind == KeyKind::Space) {
    state.ticked[state.cursor] = !state.ticked[state.cursor];
  } else if (key.is(U'a') || key.is(U'A')) {
    bool all = std::all_of(state.ticked.begin(), state.ticked.end(), [](bool t) { return t; });
    std::fill(state.ticked.begin(), state.ticked.end(), !all);
  } else if (key.is(U'r') || key.is(U'R')) {
    return Action::Report;
  } else if (key.kind == KeyKind::Enter) {
    if (std::find(state.ticked.begin(), state.ticked.end(), true) != state.ticked.end())
      return Action::Confirm;
    state.status = "No dependencies selected.";
  } else if (key.kind == KeyKind::Escape || key.is(U'q')) {
    return Action::Skip;
  }
  return Action::Redraw;
}

namespace {

std::string candidate_row(const Dependency& dep, bool at_cursor, bool ticked) {
  return fmt::format("  {} [{}] {} {} → {}", at_cursor ? ">" : " ", ticked ? "x" : " ", dep.name,
                     dep.current, dep.latest ? *dep.latest : "?");
}

// Moves `state.top` so that the rows from it fill at most `budget` screen rows and hold the
// cursor's row (which is always shown, even alone on too small a screen); gives the end of the
// window.
std::size_t place_window(State& state, const std::vector<std::size_t>& heights,
                         std::size_t budget) {
  const std::size_t count = heights.size();
  state.top = std::min(state.top, state.cursor);
  std::size_t used = 0;
  for (std::size_t i = state.top; i <= state.cursor; ++i)
    used += heights[i];
  while (used > budget && state.top < state.cursor)
    used -= heights[state.top++];
  std::size_t end = state.cursor + 1;
  while (end < count && used + heights[end] <= budget)
    used += heights[end++];
  // At the bottom, rows above the window fill the room left, as after a taller screen.
  while (end == count && state.top > 0 && used + heights[state.top - 1] <= budget)
    used += heights[--state.top];
  return end;
}

} // namespace

std::vector<std::string> drawing(const std::string& label, const DependencyList& candidates,
                                 State& state, Screen screen) {
  std::vector<std::string> lines;
  lines.push_back(fmt::format("Select dependencies to update for {}", label));
  // Styled by the same rule as the tables on standard output, though drawn on standard error.
  lines.push_back(
      fmt::format("  {}: r open report, ↑/↓ navigate, Space toggle, a toggle all, Enter confirm, "
                  "Esc skip",
                  term::paint("keys", {term::Style::Dim})));
  if (state.status) {
    lines.push_back("  " + *state.status);
    state.status.reset();
  }
  std::vector<std::string> rows;
  std::vector<std::size_t> heights;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    rows.push_back(candidate_row(candidates[i], i == state.cursor, state.ticked[i]));
    heights.push_back(screen_rows(rows.back(), screen.columns));
  }
  std::size_t begin = 0;
  std::size_t end = rows.size();
  if (screen.rows > 0 && !rows.empty()) {
    std::size_t header = 0;
    for (const auto& line : lines)
      header += screen_rows(line, screen.columns);
    // One screen row stays free for the cursor below the last line.
    std::size_t budget = screen.rows > header + 1 ? screen.rows - header - 1 : 0;
    end = place_window(state, heights, budget);
    begin = state.top;
  }
  for (std::size_t i = begin; i < end; ++i)
    lines.push_back(std::move(rows[i]));
  return lines;
}

std::vector<std::string> ticked_names(const State& state, const DependencyList& candidates) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < candidates.size(); ++i)
    if (state.ticked[i])
      names.push_back(candidates[i].name);
  return names;
}

namespace {

// Columns a code point takes: 0 for combining marks and zero-width characters, 2 for the wide
// East Asian blocks and emoji, else 1.
std::size_t columns_of(char32_t c) {
  if ((c >= 0x300 && c <= 0x36f) || (c >= 0x200b && c <= 0x200f) || (c >= 0xfe00 && c <= 0xfe0f))
    return 0;
  if ((c >= 0x1100 && c <= 0x115f) || (c >= 0x2e80 && c <= 0xa4cf && c != 0x303f) ||
      (c >= 0xac00 && c <= 0xd7a3) || (c >= 0xf900 && c <= 0xfaff) ||
      (c >= 0xfe30 && c <= 0xfe4f) || (c >= 0xff00 && c <= 0xff60) ||
      (c >= 0xffe0 && c <= 0xffe6) || (c >= 0x1f300 && c <= 0x1f64f) ||
      (c >= 0x1f900 && c <= 0x1f9ff) || (c >= 0x20000 && c <= 0x3fffd))
    return 2;
  return 1;
}

} // namespace

std::size_t screen_rows(std::string_view line, std::size_t columns) {
  if (columns == 0)
    return 1;
  std::size_t rows = 1;
  std::size_t column = 0;
  std::size_t i = 0;
  while (i < line.size()) {
    auto byte = static_cast<unsigned char>(line[i]);
    if (byte == 0x1b && i + 1 < line.size() && line[i + 1] == '[') {
      // A style sequence takes no room: skip to its final byte.
      i += 2;
      while (i < line.size() && !(line[i] >= 0x40 && line[i] <= 0x7e))
        ++i;
      ++i;
      continue;
    }
    std::size_t length = byte < 0x80    ? 1
                         : byte >= 0xf0 ? 4
                         : byte >= 0xe0 ? 3
                         : byte >= 0xc0 ? 2
                                        : 1;
    char32_t c = length == 1 ? byte : byte & (0x7fu >> length);
    for (std::size_t k = 1; k < length && i + k < line.size(); ++k)
      c = (c << 6) | (static_cast<unsigned char>(line[i + k]) & 0x3fu);
    i += length;
    std::size_t width = byte < 0x20 ? 0 : columns_of(c);
    // A character that does not fit on the row starts the next one.
    if (column + width > columns) {
      ++rows;
      column = 0;
    }
    column += width;
  }
  return rows;
}

} // namespace picker

bool picker_has_terminal() {
  return term::is_terminal(term::Stream::Err) && term::keyboard_is_terminal();
}

namespace {

// The size of the terminal on `fd`, read afresh for each drawing so that a resize is followed.
picker::Screen terminal_screen(int fd) {
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0)
    return {};
  return {size.ws_col, size.ws_row};
}

// The picker loop proper; blocks on key presses. Raw mode lasts as long as `raw` does.
Result<std::vector<std::string>> run_picker(const std::string& label,
                                            const DependencyList& candidates) {
  auto raw = term::RawMode::enter(term::keyboard_fd());
  if (!raw)
    return fail(std::move(raw.error()));
  term::Writer out(2);
  picker::State state(candidates.size());
  std::size_t drawn = 0;
  for (;;) {
    if (auto cleared = out.clear_last_lines(drawn); !cleared)
      return fail(std::move(cleared.error()));
    const picker::Screen screen = terminal_screen(out.fd());
    auto lines = picker::drawing(label, candidates, state, screen);
    for (const auto& line : lines)
      if (auto written = out.write_line(line); !written)
        return fail(std::move(written.error()));
    // Lines wider than the terminal wrap; clearing must cover every row they took.
    drawn = 0;
    for (const auto& line : lines)
      drawn += picker::screen_rows(line, screen.columns);
    if (auto flushed = out.flush(); !flushed)
      return fail(std::move(flushed.error()));

    auto key = term::read_key(term::keyboard_fd());
    if (!key)
      return fail(std::move(key.error()));
    switch (picker::apply_key(state, *key)) {
    case picker::Action::Confirm:
      if (auto cleared = out.clear_last_lines(drawn); !cleared)
        return fail(std::move(cleared.error()));
      return picker::ticked_names(state, candidates);
    case picker::Action::Skip:
      if (auto cleared = out.clear_last_lines(drawn); !cleared)
        return fail(std::move(cleared.error()));
      return std::vector<std::string>{};
    case picker::Action::Report:
      // The report is not offered yet: the key leaves the picker as it was.
    case picker::Action::Redraw:
      break;
    }
  }
}

} // namespace

async::Task<Result<std::vector<std::string>>>
select_dependencies_interactive(std::string label, DependencyList candidates,
                                const CandidateList& all_candidates) {
  (void)all_candidates; // read by the report key
  if (candidates.empty())
    co_return std::vector<std::string>{};
  if (!picker_has_terminal())
    co_return fail(PICKER_NEEDS_TERMINAL);
  co_return run_picker(label, candidates);
}

} // namespace bramix
