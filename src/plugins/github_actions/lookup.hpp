#pragma once

#include "http/client.hpp"
#include "platform/async/task.hpp"
#include "platform/error.hpp"
#include "plugin/dependency.hpp"

#include <string>

namespace bramix::plugins::github_actions {

// The newest ref of "owner/repo": the latest release, the newest tag if newer, else the code
// host's highest tag. One attempt per request; a non-2xx status is no failure.
async::Task<Result<std::string>> fetch_latest(http::Client client, std::string repository);

// The record with `latest` and `up_to_date` set, or marked failed with its warning printed. A
// commit pin is not looked up: `latest` is `current` and it is up to date.
async::Task<Dependency> check_dependency(http::Client client, Dependency dependency);

} // namespace bramix::plugins::github_actions
