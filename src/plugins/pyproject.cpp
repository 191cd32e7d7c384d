/*
 * Defines the pyproject plugin's three operations so that each one fails at once with an error
 * value saying it cannot list, check or update dependencies yet.
 */
#include "plugins/pyproject.hpp"

namespace bramix::plugins {

// Not built yet: each operation fails with a clear error value.
async::Task<Result<DependencyList>> PyprojectPlugin::list_dependencies(const fs::path&) const {
  co_return fail("the pyproject plugin cannot list dependencies yet");
}

async::Task<Result<DependencyList>> PyprojectPlugin::check_updates(const fs::path&, const Config&) const {
  co_return fail("the pyproject plugin cannot check dependencies yet");
}

async::Task<Result<>> PyprojectPlugin::update(const fs::path&, const std::vector<std::string>&,
                                    const Config&) const {
  co_return fail("the pyproject plugin cannot update dependencies yet");
}

} // namespace bramix::plugins
