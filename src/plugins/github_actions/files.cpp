/*
 * Finds a project's workflow files by listing .github/workflows once and keeping the yml and yaml
 * entries, sorted by path. has_workflow_files first asks an existing listing of the project
 * directory whether .github may be there, so a project without it costs no further system call.
 */
#include "plugins/github_actions/files.hpp"

#include "platform/fs.hpp"
#include "platform/text.hpp"

#include <fmt/format.h>

namespace bramix::plugins::github_actions {

namespace {

// The text after the last '.', unless that '.' starts the name.
bool has_workflow_extension(const std::string& name) {
  // Example: "ci.yml" has its dot at 2 and passes. ".yml" has its dot at 0, so it is a hidden name
  // with no extension. "ci.YML" fails because the comparison is case-sensitive.
  auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0)
    return false;
  auto ext = std::string_view(name).substr(dot + 1);
  return ext == "yml" || ext == "yaml";
}

} // namespace

Result<std::vector<std::filesystem::path>> workflow_files(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  auto workflows = dir / ".github" / "workflows";
  std::error_code ec;
  std::vector<fs::path> out;
  if (!fs::is_directory(workflows, ec))
    return out;
  fs::directory_iterator it(workflows, ec);
  if (ec)
    return fail(
        fs_util::os_error(ec).context(fmt::format("failed to read {}", workflows.string())));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (has_workflow_extension(it->path().filename().string()))
      out.push_back(it->path());
  }
  if (ec)
    return fail(fs_util::os_error(ec));
  fs_util::sort_paths(out);
  return out;
}

Result<bool> has_workflow_files(const std::filesystem::path& dir, const walk::Listing& listing) {
  if (!listing.may_hold(".github"))
    return false;
  auto files = workflow_files(dir);
  if (!files)
    return fail(std::move(files.error()));
  return !files->empty();
}

} // namespace bramix::plugins::github_actions
