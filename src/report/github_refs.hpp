#pragma once

// Repository URLs, version ref names and compare links on GitHub.

#include "http/client.hpp"
#include "platform/async/task.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bramix::report {

// The canonical GitHub web URL "https://github.com/{owner}/{repo}" of a repository text given
// as https, http, git+https, git://, git+ssh://git@, ssh://git@, git@host: or "github:" form
// (trimmed; scheme and host in any letter case; cut after owner and name, so a fragment, a query,
// ".git" and any further path are dropped); none for any other text, and when owner or name
// are no GitHub names.
std::optional<std::string> normalize_repo_url(std::string_view text);

// npm's shorthand: a bare "owner/repo" (no scheme, no "host:" prefix) names a GitHub repository,
// given back as "github:owner/repo"; any other text unchanged.
std::string expand_npm_shorthand(std::string_view repository);

// Owner and repository name of a canonical URL: the first two "/" pieces after the prefix,
// when they fit GitHub's names (http::is_github_owner, http::is_github_repo); none otherwise.
std::optional<std::pair<std::string, std::string>> github_repo_owner_name(std::string_view url);

// The ref names a version may be tagged or branched under, most likely first, no repetitions.
std::vector<std::string> github_ref_candidates(std::string_view version);

// Whether `ref` can name a git ref at all (the rules of `git check-ref-format`); a name that
// cannot is never asked for, since its answer can only be "not found".
bool is_possible_ref_name(std::string_view ref);

// Whether "refs/{kind}/{ref}" exists; `kind` is "tags" or "heads". Any failure gives false.
// Answers are remembered for the run, failures too.
async::Task<bool> github_ref_exists(http::Client client, std::string owner, std::string repo,
                                    std::string kind, std::string ref);

// The first candidate of `version` that exists as a tag, else as a branch; none otherwise.
async::Task<std::optional<std::string>>
resolve_github_compare_ref(std::string owner, std::string repo, std::string version);

// "{url}/compare/{from}...{to}" with the refs found, else with the two version cores when both
// are full versions, MAJOR.MINOR.PATCH ("1.2.3", "v4.2.2"); none when the repository text is not
// on GitHub, or a side has neither.
async::Task<std::optional<std::string>> github_compare_link(std::string repository,
                                                            std::string from, std::string to);

// Forgets the remembered GitHub answers (ref existence, `archived`) and a rate-limit refusal: a
// new run starts.
void reset_github_memo();

// The remembered `archived` answer of a repository, asking `ask` when there is none.
async::Task<std::optional<bool>>
memoized_archived(std::string owner, std::string repo,
                  std::function<async::Task<std::optional<bool>>()> ask);

} // namespace bramix::report
