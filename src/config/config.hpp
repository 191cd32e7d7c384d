#pragma once

#include <cstddef>
#include <filesystem>

namespace bramix {

// Resolved settings of one run; every concurrency is at least 1.
struct Config {
  std::size_t cargo_concurrency = 5;
  std::size_t npm_concurrency = 16;
  std::size_t pypi_concurrency = 10;
  std::size_t github_actions_concurrency = 8;
  std::size_t docker_concurrency = 8;
  bool preserve_range = true;
};

namespace config {
// Defaults, then ~/.bramixrc, then <root>/.bramixrc, then the BRAMIX_ variables. Never fails;
// problems are warnings on standard error.
Config load(const std::filesystem::path& root);
} // namespace config

} // namespace bramix
