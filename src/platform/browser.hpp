#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Opening an address in the user's web browser.
namespace bramix::browser {

// The "file://" address of an absolute path: every byte but the unreserved characters and "/"
// percent-encoded, so blanks, "#", "?" and "%" name the file itself and bytes that are not UTF-8
// survive.
std::string file_url(const std::filesystem::path& absolute);

// The commands to try for `url`, in order: each entry of `browser_env` (a colon-separated list
// of commands split at blanks, "%s" replaced by the address, else the address appended), then
// x-www-browser and sensible-browser when a display is there.
std::vector<std::vector<std::string>>
browser_commands(const std::optional<std::string>& browser_env, bool has_display,
                 std::string_view url);

// Starts the viewer `argv` (looked up on PATH, never through a shell) in a session of its own,
// with standard input, output and error on /dev/null and no other descriptor of ours, and gives
// whether it counts as opened: it exited with status 0 within a short wait, or still runs then.
// One still running is left to run and reaped by a thread of its own when it ends.
bool start_viewer(const std::vector<std::string>& argv);

// Opens `url` with the first command of `browser_commands` (read from $BROWSER, $DISPLAY and
// $WAYLAND_DISPLAY) that `start_viewer` counts as opened. False when none did.
bool open_url(std::string_view url);

} // namespace bramix::browser
