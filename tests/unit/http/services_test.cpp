/*
 * Checks the base URL of each remote service: the default when its variable is unset or empty, the
 * variable's value otherwise, with a trailing slash removed. Each case sets and clears its own
 * variable, so one case's value cannot leak into the next case.
 */
#include "http/services.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace bramix::http {
namespace {

TEST(Services, DefaultsAndOverrides) {
  struct Case {
    const char* variable;
    std::function<std::string()> url;
    std::string fallback;
  };
  const Case cases[] = {
      {"BRAMIX_NPM_REGISTRY_URL", npm_registry_url, "https://registry.npmjs.org"},
      {"BRAMIX_CRATES_API_URL", crates_api_url, "https://crates.io"},
      {"BRAMIX_PYPI_URL", pypi_url, "https://pypi.org"},
      {"BRAMIX_DOCKER_HUB_URL", docker_hub_url, "https://hub.docker.com"},
      {"BRAMIX_GITHUB_API_URL", github_api_url, "https://api.github.com"},
      {"BRAMIX_GIT_HOST_URL", git_host_url, "https://github.com"},
  };
  for (const Case& c : cases) {
    ::unsetenv(c.variable);
    EXPECT_EQ(c.url(), c.fallback) << c.variable;
    ::setenv(c.variable, "", 1);
    // An empty value counts as unset.
    EXPECT_EQ(c.url(), c.fallback) << c.variable;
    ::setenv(c.variable, "http://127.0.0.1:4567", 1);
    EXPECT_EQ(c.url(), "http://127.0.0.1:4567") << c.variable;
    ::setenv(c.variable, "http://127.0.0.1:4567/mirror/", 1);
    // The trailing slash is dropped, so paths appended later do not start with a double slash.
    EXPECT_EQ(c.url(), "http://127.0.0.1:4567/mirror") << c.variable;
    ::unsetenv(c.variable);
  }
}

} // namespace
} // namespace bramix::http
