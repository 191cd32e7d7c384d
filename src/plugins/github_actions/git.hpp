#pragma once

#include "platform/error.hpp"

#include <string>
#include <string_view>

namespace bramix::plugins::github_actions {

// The highest version-like tag of `repository` ("owner/repo") on the code host whose web address
// is `host_url`, from `git ls-remote --tags --refs --sort=-version:refname`. Blocks while git
// runs; git gets an argument vector, never a shell, and no standard input, and runs in "/" so
// no repository's configuration around the working directory applies. Once one of the run was
// stopped at its deadline, no later one is started: each fails naming that deadline.
Result<std::string> fetch_latest_git_tag_from(std::string_view host_url,
                                              std::string_view repository);

// Forgets a deadline that passed: a new run starts (for tests).
void reset_git_deadline();

// The same on the configured code host.
Result<std::string> fetch_latest_git_tag(std::string_view repository);

// The tag named by the first non-empty line of ls-remote output.
Result<std::string> parse_ls_remote_output(std::string_view out);

} // namespace bramix::plugins::github_actions
