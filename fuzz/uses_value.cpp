// The `uses:` value of a workflow line: a reference has an action with '/' and a ref; rewriting
// the line of a mapped action reads back as the new ref.

#include "entries.hpp"
#include "plugins/github_actions/parse.hpp"

namespace bramix::fuzz {

void uses_value(std::string_view data) {
  auto [line, rest] = split_first_line(data);
  if (auto ref = plugins::github_actions::parse_action_ref(line)) {
    expect(ref->action.find('/') != std::string::npos, "an action holds a '/'");
    expect(!ref->ref.empty(), "a reference has a ref");
  }
  (void)plugins::github_actions::version_prefix(line);
  (void)plugins::github_actions::action_ref_matches(line, rest);
  (void)plugins::github_actions::replacement_ref(line, rest);
  (void)plugins::github_actions::newer_action_ref(line, rest);
  auto ref = plugins::github_actions::parse_uses_value(line);
  if (!ref)
    return;
  (void)plugins::github_actions::action_repo(ref->action);
  plugins::github_actions::ReplacementMap map{{ref->action, "v9.9.9"}};
  auto rewritten = plugins::github_actions::rewrite_uses_line(line, map);
  if (rewritten != line) {
    auto again = plugins::github_actions::parse_uses_value(rewritten);
    expect(again && again->action == ref->action && again->ref.starts_with("v9.9.9"),
           "a rewritten line reads back as the new ref");
  }
}

} // namespace bramix::fuzz
