#pragma once

#include <string>

namespace bramix::http {

// Base addresses of the remote services, without a trailing slash. Each is the public service's
// address unless its environment variable (BRAMIX_*_URL) holds a non-empty override, which may be
// a plain `http://127.0.0.1:PORT` address for mirrors and tests. Read afresh on every call.
std::string npm_registry_url(); // BRAMIX_NPM_REGISTRY_URL, https://registry.npmjs.org
std::string crates_api_url();   // BRAMIX_CRATES_API_URL, https://crates.io
std::string pypi_url();         // BRAMIX_PYPI_URL, https://pypi.org
std::string docker_hub_url();   // BRAMIX_DOCKER_HUB_URL, https://hub.docker.com
std::string github_api_url();   // BRAMIX_GITHUB_API_URL, https://api.github.com
std::string git_host_url();     // BRAMIX_GIT_HOST_URL, https://github.com

} // namespace bramix::http
