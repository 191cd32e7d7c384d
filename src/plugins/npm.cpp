#include "plugins/npm.hpp"

namespace bramix::plugins {

// Not built yet: each operation fails with a clear error value.
async::Task<Result<DependencyList>> NpmPlugin::list_dependencies(const fs::path&) const {
  co_return fail("the npm plugin cannot list dependencies yet");
}

async::Task<Result<DependencyList>> NpmPlugin::check_updates(const fs::path&, const Config&) const {
  co_return fail("the npm plugin cannot check dependencies yet");
}

async::Task<Result<>> NpmPlugin::update(const fs::path&, const std::vector<std::string>&,
                                    const Config&) const {
  co_return fail("the npm plugin cannot update dependencies yet");
}

} // namespace bramix::plugins
