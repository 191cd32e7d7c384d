/*
 * Declares the npm plugin, which answers to package.json and overrides the plugin interface's
 * listing, look-up and update.
 */
#pragma once

#include "plugin/plugin.hpp"

namespace bramix::plugins {

class NpmPlugin final : public Plugin {
public:
  using Plugin::Plugin;
  std::string_view name() const override { return "npm"; }
  std::string_view file_name() const override { return "package.json"; }
  // Each of these takes the directory holding package.json, not the file's path.
  async::Task<Result<DependencyList>> list_dependencies(const fs::path& dir) const override;
  async::Task<Result<DependencyList>> check_updates(const fs::path& dir,
                                                    const Config& config) const override;
  async::Task<Result<>> update(const fs::path& dir, const std::vector<std::string>& selected,
                               const Config& config) const override;
};

} // namespace bramix::plugins
