#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Reading, comparing and rewriting the action references of workflow `uses:` entries.
namespace bramix::plugins::github_actions {

// "owner/repo[/path]" and the ref after the last '@'; the action holds a '/', the ref is non-empty.
struct ActionRef {
  std::string action;
  std::string ref;
  bool operator==(const ActionRef&) const = default;
};

// Action name to the ref every `uses:` line of that action is rewritten to.
using ReplacementMap = std::unordered_map<std::string, std::string>;

// The reference in a `uses:` value; none for local actions, container actions and expressions.
// The reference ends before a blank, ',', '}', ']' or '#', so one written in a flow mapping
// (`{uses: actions/cache@v3}`) or followed by a comment stops where YAML would stop it.
std::optional<ActionRef> parse_action_ref(std::string_view value);

// The reference of a whole line that starts (after indentation) with "uses:" or "- uses:".
std::optional<ActionRef> parse_uses_value(std::string_view line);

// "owner/repo" of an action; none without '/'.
std::optional<std::string> action_repo(std::string_view action);

// A ref of exactly 40 hexadecimal characters: a commit, pinned on purpose and never moved.
bool is_commit_pin(std::string_view ref);

// Leading 'v's dropped, then dot-separated 64-bit numbers; none when there are none.
std::optional<std::vector<std::uint64_t>> version_prefix(std::string_view ref);

// b when both have version prefixes and b's is greater; a otherwise.
std::string_view newer_action_ref(std::string_view a, std::string_view b);

// Whether `current` already admits `latest` (branch names always do; "v4" admits "v4.2.2").
bool action_ref_matches(std::string_view current, std::string_view latest);

// The ref an update writes for `current`, or none when it stays (a commit pin always stays).
std::optional<std::string> replacement_ref(std::string_view current, std::string_view latest);

// The line with the ref of a mapped action's `uses:` token replaced; everything around the token
// (indentation, quotes, comments, the rest of a flow mapping) kept. The token ends where
// `parse_action_ref` ends a reference. A token pinned to a commit is left as it is.
std::string rewrite_uses_line(std::string_view line, const ReplacementMap& map);

} // namespace bramix::plugins::github_actions
