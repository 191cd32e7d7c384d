#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace bramix::walk {

// The value of `core.excludesFile` in the text of one git config file, the last one set; with
// git's quoting, escapes, comments and line continuations. Include directives are not followed.
std::optional<std::string> core_excludes_file(std::string_view config_text);

// Where the user's global git excludes file is, from HOME and XDG_CONFIG_HOME: `core.excludesFile`
// of $XDG_CONFIG_HOME/git/config (or ~/.config/git/config) overridden by ~/.gitconfig, with "~/"
// expanded; else $XDG_CONFIG_HOME/git/ignore, else ~/.config/git/ignore. The config files are
// read, git is not run. Empty when no location can be formed.
std::optional<std::filesystem::path> global_excludes_path();

} // namespace bramix::walk
