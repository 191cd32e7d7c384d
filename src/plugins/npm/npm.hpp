#pragma once

#include "plugin/plugin.hpp"

namespace bramix::plugins {

class NpmPlugin final : public Plugin {
public:
  using Plugin::Plugin;
  std::string_view name() const override { return "npm"; }
  std::string_view file_name() const override { return "package.json"; }
  // A regular `package.json` (a link to one counts).
  bool detect_in(const fs::path& dir, const walk::Listing& listing) const override;
  // "{manager} (package.json[ + lock file])", the manager chosen by the lock file present.
  std::string display_name(const fs::path& dir) const override;
  async::Task<Result<DependencyList>> list_dependencies(const fs::path& dir) const override;
  async::Task<Result<DependencyList>> check_updates(const fs::path& dir,
                                                    const Config& config) const override;
  async::Task<Result<std::size_t>> update(const fs::path& dir,
                                          const std::vector<std::string>& selected,
                                          const Config& config) const override;
};

namespace npm {

// The manifest's text; the error is the system's own, or "stream did not contain valid UTF-8".
Result<std::string> read_manifest_text(const fs::path& manifest);

// The string members of "dependencies", "devDependencies" and "optionalDependencies", each
// section's keys in byte order. Errors name the file.
Result<DependencyList> read_manifest_dependencies(const fs::path& manifest);

// One look-up: the newest version, its peer requirements and whether `current` admits it; an alias
// ("npm:{package}@{range}") looks up its package and decides by its range. A text that names no
// registry version is not looked up: `latest` is `current` and it is up to date. Never fails: a
// failed fetch becomes the warning line and `lookup_failed`.
async::Task<Dependency> check_dependency(http::Client client, Dependency dep);

} // namespace npm

} // namespace bramix::plugins
