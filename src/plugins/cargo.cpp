#include "plugins/cargo.hpp"

namespace bramix::plugins {

// Not built yet: each operation fails with a clear error value.
async::Task<Result<DependencyList>> CargoPlugin::list_dependencies(const fs::path&) const {
  co_return fail("the Cargo plugin cannot list dependencies yet");
}

async::Task<Result<DependencyList>> CargoPlugin::check_updates(const fs::path&, const Config&) const {
  co_return fail("the Cargo plugin cannot check dependencies yet");
}

async::Task<Result<>> CargoPlugin::update(const fs::path&, const std::vector<std::string>&,
                                    const Config&) const {
  co_return fail("the Cargo plugin cannot update dependencies yet");
}

} // namespace bramix::plugins
