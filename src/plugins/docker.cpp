#include "plugins/docker.hpp"

namespace bramix::plugins {

// Not built yet: each operation fails with a clear error value.
async::Task<Result<DependencyList>> DockerPlugin::list_dependencies(const fs::path&) const {
  co_return fail("the docker plugin cannot list dependencies yet");
}

async::Task<Result<DependencyList>> DockerPlugin::check_updates(const fs::path&, const Config&) const {
  co_return fail("the docker plugin cannot check dependencies yet");
}

async::Task<Result<>> DockerPlugin::update(const fs::path&, const std::vector<std::string>&,
                                    const Config&) const {
  co_return fail("the docker plugin cannot update dependencies yet");
}

} // namespace bramix::plugins
