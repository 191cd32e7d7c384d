/*
 * Declares the docker lookup functions without any network access. Both tag fetches fail with a
 * fixed message, and check_dependency returns the record with only lookup_failed set.
 */
#include "plugins/docker_lookup.hpp"

// Placeholder until the HTTP layer lands.
namespace bramix::plugins::docker {

async::Task<Result<std::vector<std::string>>> fetch_tags(http::Client, std::string) {
  co_return fail("tag listing not available yet");
}

async::Task<Result<std::optional<std::string>>> fetch_latest_tag(http::Client, std::string,
                                                                 std::string) {
  co_return fail("tag listing not available yet");
}

async::Task<Dependency> check_dependency(http::Client, Dependency dependency) {
  dependency.lookup_failed = true;
  co_return dependency;
}

} // namespace bramix::plugins::docker
