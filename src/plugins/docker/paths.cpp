/*
 * Finds the manifest files of one directory and decides how each is read. docker_manifest_paths
 * lists the directory itself for Dockerfiles and compose files, adds the workflow files from
 * github_actions, and sorts the union. has_manifests answers whether there are any from an
 * existing listing, without reading the directory again. manifest_syntax and syntax_kind then
 * choose the line parser and the record kind for each path.
 */
#include "plugins/docker/paths.hpp"

#include "platform/fs.hpp"
#include "platform/text.hpp"
#include "plugins/github_actions/files.hpp"

#include <algorithm>
#include <string_view>

namespace bramix::plugins::docker {

namespace {

bool is_manifest_name(std::string_view name) {
  // Exact, case-sensitive names only, apart from the "Dockerfile." prefix.
  return name == "Dockerfile" || name.starts_with("Dockerfile.") || name == "compose.yml" ||
         name == "compose.yaml" || name == "docker-compose.yml" || name == "docker-compose.yaml";
}

} // namespace

Result<std::vector<std::filesystem::path>> docker_manifest_paths(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec)
    return fail(fs_util::os_error(ec));
  // An iteration error ends the loop and is reported after it, so a partial list is never
  // returned.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const auto& path = it->path();
    auto name = path.filename().string();
    if (!text::is_valid_utf8(name) || !is_manifest_name(name))
      continue;
    std::error_code status_ec;
    // status follows links, and a path whose status fails counts as not regular and is skipped.
    if (fs::is_regular_file(fs::status(path, status_ec)))
      out.push_back(path);
  }
  if (ec)
    return fail(fs_util::os_error(ec));
  auto workflows = github_actions::workflow_files(dir);
  if (!workflows)
    return fail(std::move(workflows.error()));
  out.insert(out.end(), workflows->begin(), workflows->end());
  fs_util::sort_paths(out);
  return out;
}

bool has_manifests(const std::filesystem::path& dir, const walk::Listing& listing) {
  if (!listing.complete())
    return false; // the directory cannot be listed: docker_manifest_paths fails
  auto workflows = github_actions::has_workflow_files(dir, listing);
  // A failed workflow check answers false, which matches docker_manifest_paths failing in that
  // case.
  if (!workflows)
    return false;
  if (*workflows)
    return true;
  return std::any_of(listing.names().begin(), listing.names().end(), [&](const auto& entry) {
    return text::is_valid_utf8(entry.name) && is_manifest_name(entry.name) &&
           listing.type(dir, entry.name) == walk::EntryType::regular;
  });
}

Syntax manifest_syntax(const std::filesystem::path& path) {
  // Checked first, so any file in a directory named workflows is read as a workflow, whatever its
  // name.
  if (path.parent_path().filename() == "workflows")
    return Syntax::Workflow;
  auto name = path.filename().string();
  // "Dockerfile.dev" is read as a Dockerfile, and every other manifest name falls to Compose.
  if (name == "Dockerfile" || (name.size() > 10 && name.starts_with("Dockerfile.")))
    return Syntax::Dockerfile;
  return Syntax::Compose;
}

DependencyKind syntax_kind(Syntax syntax) {
  return syntax == Syntax::Dockerfile ? DependencyKind::Build : DependencyKind::Normal;
}

} // namespace bramix::plugins::docker
