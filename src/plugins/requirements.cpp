/*
 * Gives the three requirements plugin operations coroutine bodies that finish at once with a
 * failure result, so callers get an error value instead of a listing, a check or an update.
 */
#include "plugins/requirements.hpp"

namespace bramix::plugins {

// Not built yet: each operation fails with a clear error value.
async::Task<Result<DependencyList>> RequirementsPlugin::list_dependencies(const fs::path&) const {
  co_return fail("the requirements plugin cannot list dependencies yet");
}

async::Task<Result<DependencyList>> RequirementsPlugin::check_updates(const fs::path&, const Config&) const {
  // The directory and config go unread, so no file is opened and no index look-up is made.
  co_return fail("the requirements plugin cannot check dependencies yet");
}

async::Task<Result<>> RequirementsPlugin::update(const fs::path&, const std::vector<std::string>&,
                                    const Config&) const {
  co_return fail("the requirements plugin cannot update dependencies yet");
}

} // namespace bramix::plugins
