#include "plugins/github_actions_lookup.hpp"

// Placeholder until the HTTP layer lands.
namespace bramix::plugins::github_actions {

async::Task<Result<std::string>> fetch_latest(http::Client, std::string) {
  co_return fail("GitHub look-ups not available yet");
}

async::Task<Dependency> check_dependency(http::Client, Dependency dependency) {
  dependency.lookup_failed = true;
  co_return dependency;
}

} // namespace bramix::plugins::github_actions
