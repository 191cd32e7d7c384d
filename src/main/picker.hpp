#pragma once

#include "platform/async/task.hpp"
#include "platform/error.hpp"
#include "platform/term/keys.hpp"
#include "plugin/plugin.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bramix {

// The upgrade candidates of one pair, kept for the picker's report.
struct PluginCandidates {
  std::string label;
  std::string name;
  DependencyList candidates;
};

// One entry per pair with candidates, in discovery order.
using CandidateList = std::vector<PluginCandidates>;

// The error when keys cannot be read: the picker would otherwise spin on an empty read.
inline constexpr const char* PICKER_NEEDS_TERMINAL =
    "the interactive picker needs a terminal (standard error and the keyboard); "
    "use `bramix update --all` to apply every update without it";

// Whether the picker can run: standard error and the keyboard are both terminals.
bool picker_has_terminal();

// Lets the user tick candidates; gives the ticked names in row order, or none when the user
// skips. Draws on standard error and reads keys in raw mode, which is always restored. Fails at
// once, drawing nothing, when `picker_has_terminal()` is false; terminal errors end it as well.
async::Task<Result<std::vector<std::string>>>
select_dependencies_interactive(std::string label, DependencyList candidates,
                                const CandidateList& all_candidates);

namespace picker {

// What a key asks of the picker loop.
enum class Action : std::uint8_t { Redraw, Confirm, Skip, Report };

struct State {
  std::size_t cursor = 0;
  // The first row shown when the rows do not all fit on the screen.
  std::size_t top = 0;
  std::vector<bool> ticked;
  // Shown in the next drawing only.
  std::optional<std::string> status;

  explicit State(std::size_t rows) : ticked(rows, false) {}
};

// Applies one key to the state (rows must not be empty). Keys the picker does not know change
// nothing and ask for a redraw; Enter with nothing ticked sets the status and stays.
Action apply_key(State& state, const term::Key& key);

// The terminal's size in character cells; 0 where it cannot be told.
struct Screen {
  std::size_t columns = 0;
  std::size_t rows = 0;
};

// The lines of one drawing, without line feeds. Takes the status out of the state, so it shows
// once. On a screen of known height, the drawing keeps to one row less than the screen (the
// cursor stays below it), so that all of it can be cleared: the title, key and status lines,
// then the window of candidate rows that holds the cursor's row, moved as little as it takes.
std::vector<std::string> drawing(const std::string& label, const DependencyList& candidates,
                                 State& state, Screen screen = {});

// The screen rows `line` fills on a terminal `columns` wide that wraps long lines; style
// sequences take no room. Always at least one; one when `columns` is 0 (width unknown).
std::size_t screen_rows(std::string_view line, std::size_t columns);

// The names of the ticked rows, in row order.
std::vector<std::string> ticked_names(const State& state, const DependencyList& candidates);

} // namespace picker

} // namespace bramix
