/*
 * Placeholder bodies for the plugin's listing, checking and updating coroutines. None of them
 * reads the directory, configuration or selection it is given, and each completes on its first
 * resume with an error naming the operation it cannot yet do.
 */
#include "plugins/github_actions.hpp"

namespace bramix::plugins {

// Not built yet: each operation fails with a clear error value.
async::Task<Result<DependencyList>> GithubActionsPlugin::list_dependencies(const fs::path&) const {
  co_return fail("the github-actions plugin cannot list dependencies yet");
}

async::Task<Result<DependencyList>> GithubActionsPlugin::check_updates(const fs::path&, const Config&) const {
  co_return fail("the github-actions plugin cannot check dependencies yet");
}

async::Task<Result<>> GithubActionsPlugin::update(const fs::path&, const std::vector<std::string>&,
                                    const Config&) const {
  co_return fail("the github-actions plugin cannot update dependencies yet");
}

} // namespace bramix::plugins
