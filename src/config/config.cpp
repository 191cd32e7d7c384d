/*
 * Builds the settings of one run in layers, each overriding the last member by member: the
 * defaults of `Config`, then the home directory's `.bramixrc`, then the one in `root`, then the
 * BRAMIX_ variables. A file or variable that gives no value leaves the earlier one in place. For
 * example, `cargo_concurrency = 3` at home, `7` in the root and `BRAMIX_CARGO_CONCURRENCY` unset
 * ends as 7. With no home directory found, the home file is skipped.
 */
#include "config/config.hpp"

#include "config/env_layer.hpp"
#include "config/rc_file.hpp"

#include <cstdlib>
#include <optional>
#include <pwd.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace bramix::config {

namespace {

// The user's home directory: HOME when set and not empty, else the account database.
std::optional<std::filesystem::path> home_dir() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    return std::filesystem::path(home);
  }
  // `sysconf` gives -1 when the limit is indeterminate, so a fixed 16384-byte buffer is used then;
  // a failing lookup or an entry with no home directory gives absent.
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr || *found->pw_dir == '\0') {
    return std::nullopt;
  }
  return std::filesystem::path(found->pw_dir);
}

// Applies the members `rc` gives; a concurrency of 0 is taken as 1.
void apply(const RcFile& rc, Config& config) {
  // A 0 from a file becomes 1 to keep the at-least-1 rule of `Config`; the environment layer needs
  // no such step since `parse_positive_integer` rejects 0.
  const auto count = [](std::size_t value) { return value == 0 ? std::size_t{1} : value; };
  if (rc.preserve_range) {
    config.preserve_range = *rc.preserve_range;
  }
  if (rc.cargo_concurrency) {
    config.cargo_concurrency = count(*rc.cargo_concurrency);
  }
  if (rc.npm_concurrency) {
    config.npm_concurrency = count(*rc.npm_concurrency);
  }
  if (rc.pypi_concurrency) {
    config.pypi_concurrency = count(*rc.pypi_concurrency);
  }
  if (rc.github_actions_concurrency) {
    config.github_actions_concurrency = count(*rc.github_actions_concurrency);
  }
  if (rc.docker_concurrency) {
    config.docker_concurrency = count(*rc.docker_concurrency);
  }
}

// Replaces `field` when `value` is given.
template <class T> void replace(T& field, const std::optional<T>& value) {
  if (value) {
    field = *value;
  }
}

} // namespace

Config load(const std::filesystem::path& root) {
  Config config;
  if (const auto home = home_dir()) {
    if (const auto rc = RcFile::load(*home / ".bramixrc")) {
      apply(*rc, config);
    }
  }
  // Read after the home file so that project settings win over the user's.
  if (const auto rc = RcFile::load(root / ".bramixrc")) {
    apply(*rc, config);
  }
  // Applied last so that variables win over both files; an invalid variable is absent here and
  // keeps the file or default value.
  replace(config.preserve_range, EnvLayer::read_bool("BRAMIX_PRESERVE_RANGE"));
  replace(config.cargo_concurrency, EnvLayer::read_usize("BRAMIX_CARGO_CONCURRENCY"));
  replace(config.npm_concurrency, EnvLayer::read_usize("BRAMIX_NPM_CONCURRENCY"));
  replace(config.pypi_concurrency, EnvLayer::read_usize("BRAMIX_PYPI_CONCURRENCY"));
  replace(config.github_actions_concurrency,
          EnvLayer::read_usize("BRAMIX_GITHUB_ACTIONS_CONCURRENCY"));
  replace(config.docker_concurrency, EnvLayer::read_usize("BRAMIX_DOCKER_CONCURRENCY"));
  return config;
}

} // namespace bramix::config
