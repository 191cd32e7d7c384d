#pragma once

#include "plugin/plugin.hpp"
#include "plugins/github_actions/parse.hpp"

namespace bramix::plugins {

// Actions and reusable workflows named in `uses:` entries of the workflow files, looked up on the
// GitHub REST API with the code host's tag list as the fallback.
class GithubActionsPlugin final : public Plugin {
public:
  using Plugin::Plugin;
  std::string_view name() const override { return "github-actions"; }
  std::string_view file_name() const override { return ".github/workflows"; }
  // The directory has at least one workflow file; a listing error counts as none.
  bool detect_in(const fs::path& dir, const walk::Listing& listing) const override;
  // Always "GitHub Actions (.github/workflows)".
  std::string display_name(const fs::path& dir) const override;
  async::Task<Result<DependencyList>> list_dependencies(const fs::path& dir) const override;
  async::Task<Result<DependencyList>> check_updates(const fs::path& dir,
                                                    const Config& config) const override;
  async::Task<Result<std::size_t>> update(const fs::path& dir,
                                          const std::vector<std::string>& selected,
                                          const Config& config) const override;
};

namespace github_actions {

// One record (kind Build) per distinct (action, ref) pair of the workflow files, first seen
// first. An unreadable or non-UTF-8 file fails with "failed to read {path}".
Result<DependencyList> list_workflow_dependencies(const fs::path& dir);

// Action name to new ref for the selected upgrade candidates (every candidate when `selected`
// is empty); a later dependency of the same name wins.
ReplacementMap replacement_map(const DependencyList& checked,
                               const std::vector<std::string>& selected);

// Rewrites the `uses:` refs of the mapped actions in every workflow file, writing a file only when
// its text changed. Every file is read and rewritten before any is written, so a read failure
// ("failed to read {}") or a file that was valid YAML and would no longer be ("refusing to write
// {}: ...") leaves every file as it was; a write failure stops there ("failed to write {}").
Result<> rewrite_workflows(const fs::path& dir, const ReplacementMap& map);

} // namespace github_actions

} // namespace bramix::plugins
