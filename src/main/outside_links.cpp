/*
 * Finds the manifest paths a plugin uses in a directory, resolves each through links, and reports
 * the first one that leaves the resolved walk root. The warning for such a pair goes to standard
 * error.
 */
#include "main/outside_links.hpp"

#include "platform/term/escape.hpp"
#include "plugins/docker/paths.hpp"
#include "plugins/github_actions/files.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>

namespace bramix {

namespace {

// The files the plugin reads and writes in `dir`.
std::vector<fs::path> manifest_paths(const Plugin& plugin, const fs::path& dir) {
  // Docker and github-actions can use several files; any other plugin uses one file named by
  // `file_name`.
  std::string_view name = plugin.name();
  // A failed listing gives no paths, so nothing here is reported outside.
  if (name == "docker")
    return plugins::docker::docker_manifest_paths(dir).value_or(std::vector<fs::path>{});
  if (name == "github-actions")
    return plugins::github_actions::workflow_files(dir).value_or(std::vector<fs::path>{});
  return {dir / plugin.file_name()};
}

bool lies_within(const fs::path& path, const fs::path& root) {
  // Compares whole path components, so with root /a/b the path /a/bc/x differs at "bc" and lies
  // outside, which a plain string prefix test would miss.
  auto [r, p] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  return r == root.end();
}

} // namespace

std::optional<fs::path> manifest_outside_root(const Plugin& plugin, const fs::path& dir,
                                              const fs::path& canonical_root) {
  for (const auto& path : manifest_paths(plugin, dir)) {
    std::error_code ec;
    // Weakly: a dangling link still shows where a write through it would land.
    auto resolved = fs::weakly_canonical(path, ec);
    // A path that cannot be resolved is passed over, not reported.
    if (!ec && !lies_within(resolved, canonical_root))
      return path;
  }
  return std::nullopt;
}

void warn_outside_link(const fs::path& link) {
  std::fputs(fmt::format("  warning: skipped {}: it links outside the working directory\n",
                         term::shown(link.string(), term::Stream::Err))
                 .c_str(),
             stderr);
}

} // namespace bramix
