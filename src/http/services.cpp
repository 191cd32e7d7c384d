/*
 * Resolves each remote service's base address from its override variable, or else from its public
 * default, with trailing slashes removed. Nothing is cached: every call reads the environment
 * again, so a changed variable takes effect on the next request.
 */
#include "http/services.hpp"

#include <cstdlib>
#include <string_view>

namespace bramix::http {

namespace {

// The one table of remote services: the override variable and the public default.
struct Service {
  const char* variable;
  std::string_view fallback;
};

constexpr Service NPM_REGISTRY{"BRAMIX_NPM_REGISTRY_URL", "https://registry.npmjs.org"};
constexpr Service CRATES_API{"BRAMIX_CRATES_API_URL", "https://crates.io"};
constexpr Service PYPI{"BRAMIX_PYPI_URL", "https://pypi.org"};
constexpr Service DOCKER_HUB{"BRAMIX_DOCKER_HUB_URL", "https://hub.docker.com"};
constexpr Service GITHUB_API{"BRAMIX_GITHUB_API_URL", "https://api.github.com"};
constexpr Service GIT_HOST{"BRAMIX_GIT_HOST_URL", "https://github.com"};

std::string base_url(const Service& service) {
  const char* value = std::getenv(service.variable);
  // A variable that is set but empty counts as unset, so the public default is used.
  std::string url =
      value != nullptr && *value != '\0' ? std::string(value) : std::string(service.fallback);
  while (!url.empty() && url.back() == '/')
    url.pop_back();
  return url;
}

} // namespace

std::string npm_registry_url() {
  return base_url(NPM_REGISTRY);
}
std::string crates_api_url() {
  return base_url(CRATES_API);
}
std::string pypi_url() {
  return base_url(PYPI);
}
std::string docker_hub_url() {
  return base_url(DOCKER_HUB);
}
std::string github_api_url() {
  return base_url(GITHUB_API);
}
std::string git_host_url() {
  return base_url(GIT_HOST);
}

} // namespace bramix::http
