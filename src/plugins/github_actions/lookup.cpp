/*
 * Resolves the newest ref of an action. It asks the GitHub REST API for the latest release and the
 * newest tag, and falls back to git ls-remote on the code host. The result is stored on the
 * dependency record together with its up-to-date verdict.
 */
#include "plugins/github_actions/lookup.hpp"

#include "http/github.hpp"
#include "plugin/common.hpp"
#include "plugin/remote_text.hpp"
#include "plugins/github_actions/git.hpp"
#include "plugins/github_actions/parse.hpp"
#include "progress/progress.hpp"

#include <fmt/format.h>

#include <optional>

namespace bramix::plugins::github_actions {

async::Task<Result<std::string>> fetch_latest(http::Client client, std::string repository) {
  auto release = co_await http::latest_release_tag(client, repository);
  if (!release)
    co_return fail(std::move(release.error()));
  std::optional<std::string> candidate = std::move(*release);

  // Asked even when the release gave a candidate: a newer tag wins over it.
  auto tag = co_await http::newest_tag_name(client, repository);
  if (!tag)
    co_return fail(std::move(tag.error()));
  if (*tag)
    candidate = candidate ? std::string(newer_action_ref(*candidate, **tag)) : std::move(**tag);

  if (candidate)
    co_return std::move(*candidate);
  // Reached only when neither request named a ref; this call blocks while git runs.
  co_return fetch_latest_git_tag(repository);
}

async::Task<Dependency> check_dependency(http::Client client, Dependency dependency) {
  if (is_commit_pin(dependency.current)) {
    // A commit pin is chosen on purpose: nothing newer is looked for.
    dependency.latest = dependency.current;
    dependency.up_to_date = true;
    co_return dependency;
  }
  auto repository = action_repo(dependency.name);
  if (!repository) {
    progress::print_above(
        fmt::format("  warning: unsupported action reference {}\n", dependency.name));
    dependency.lookup_failed = true;
    co_return dependency;
  }
  auto found = co_await fetch_latest(std::move(client), std::move(*repository));
  // The answer passes through plugin::accept_remote_answer with the GitRef grammar. A failure
  // there, or in fetching, marks the record failed.
  auto latest = plugin::accept_remote_answer(plugin::RemoteGrammar::GitRef, std::move(found));
  if (!latest)
    co_return plugin::mark_lookup_failed(std::move(dependency), latest.error());
  dependency.up_to_date = action_ref_matches(dependency.current, *latest);
  dependency.latest = std::move(*latest);
  co_return dependency;
}

} // namespace bramix::plugins::github_actions
