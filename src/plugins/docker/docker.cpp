/*
 * Lists, checks and rewrites the container image references in a directory's Dockerfiles, compose
 * files and workflow files. Listing and rewriting both take their paths from
 * docker_manifest_paths, read each file whole and split it into lines. Each line is given to a
 * parser chosen by the file's Syntax. Rewriting maps every line through rewrite_manifest_line and
 * writes the joined text back atomically. Checking hands one lookup per dependency to the shared
 * plugin::check_with, and updating gives rewrite_manifests to plugin::update_with as the function
 * that edits the files.
 */
#include "plugins/docker/docker.hpp"

#include "platform/fs.hpp"
#include "platform/text.hpp"
#include "plugin/common.hpp"
#include "plugins/docker/lookup.hpp"
#include "plugins/docker/parse.hpp"
#include "plugins/docker/paths.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace bramix::plugins {

namespace docker {

namespace {

// The whole manifest as UTF-8 text; errors without context.
Result<std::string> read_manifest(const fs::path& path) {
  return fs_util::read_utf8_file(path);
}

// The line comes back unchanged unless it holds an image reference that matches a chosen record by
// name and current tag, and also by kind outside workflows. Workflow lines are spliced directly by
// replace_occurrence and need a latest. Other lines go through rewrite_line, which parses the line
// again and leaves it alone when latest is absent.
std::string rewrite_manifest_line(std::string_view line, Syntax syntax,
                                  const DependencyList& chosen) {
  if (syntax == Syntax::Workflow) {
    auto occ = parse_workflow_occurrence(line);
    if (!occ)
      return std::string(line);
    auto dep = std::find_if(chosen.begin(), chosen.end(), [&](const Dependency& d) {
      return d.name == occ->image.name && d.current == occ->image.tag;
    });
    if (dep == chosen.end() || !dep->latest)
      return std::string(line);
    return replace_occurrence(line, *occ, *dep->latest);
  }
  auto kind = syntax_kind(syntax);
  auto occ = parse_line(line, kind);
  if (!occ)
    return std::string(line);
  auto dep = std::find_if(chosen.begin(), chosen.end(), [&](const Dependency& d) {
    return d.name == occ->image.name && d.current == occ->image.tag && d.kind == occ->kind;
  });
  if (dep == chosen.end())
    return std::string(line);
  return rewrite_line(line, *dep, kind);
}

// A look-up for the shared check; `check_dependency` never fails.
async::Task<Result<Dependency>> lookup(http::Client client, Dependency dep) {
  // Wraps the Dependency that check_dependency yields in a success Result, so it fits the
  // plugin::Lookup built in check_updates.
  co_return co_await check_dependency(client, std::move(dep));
}

} // namespace

Result<DependencyList> list_manifest_dependencies(const fs::path& dir) {
  auto paths = docker_manifest_paths(dir);
  if (!paths)
    return fail(std::move(paths.error()));
  DependencyList out;
  for (const auto& path : *paths) {
    // A read failure stops the listing at that file, so a partial list is never returned.
    auto content = read_manifest(path);
    if (!content)
      return fail(std::move(content.error()));
    auto syntax = manifest_syntax(path);
    for (auto line : text::split_lines(*content)) {
      // Workflow lines are searched for a container: value, and other lines use the FROM or image:
      // parser picked by the syntax's kind. Each match is one record, so an image named on two
      // lines is listed twice.
      auto occ = syntax == Syntax::Workflow ? parse_workflow_occurrence(line)
                                            : parse_line(line, syntax_kind(syntax));
      if (occ)
        out.push_back(listed_dependency(std::move(occ->image.name), std::move(occ->image.tag),
                                        syntax_kind(syntax)));
    }
  }
  return out;
}

Result<> rewrite_manifests(const fs::path& dir, const DependencyList& chosen) {
  auto paths = docker_manifest_paths(dir);
  if (!paths)
    return fail(std::move(paths.error()));
  for (const auto& path : *paths) {
    auto content = read_manifest(path);
    if (!content)
      return fail(std::move(content.error()));
    auto syntax = manifest_syntax(path);
    std::vector<std::string> lines;
    for (auto line : text::split_lines(*content))
      lines.push_back(rewrite_manifest_line(line, syntax, chosen));
    // join_lines rejoins with "\n" and keeps a final newline only if the read text ended with one.
    // Files rewritten before a failing one stay rewritten.
    if (auto written = fs_util::write_file_atomic(path, text::join_lines(lines, *content));
        !written)
      return written;
  }
  return {};
}

} // namespace docker

bool DockerPlugin::detect_in(const fs::path& dir, const walk::Listing& listing) const {
  return docker::has_manifests(dir, listing);
}

std::string DockerPlugin::display_name(const fs::path& dir) const {
  auto paths = docker::docker_manifest_paths(dir);
  // No manifests, or a listing error, falls back to the base class label.
  if (!paths || paths->empty())
    return Plugin::display_name(dir);
  std::vector<std::string> names;
  for (const auto& path : *paths) {
    auto name = path.filename().string();
    // Names that are not valid UTF-8 are left out of the label, though their files are still
    // manifests.
    if (text::is_valid_utf8(name))
      names.push_back(std::move(name));
  }
  return fmt::format("docker ({})", fmt::join(names, ", "));
}

async::Task<Result<DependencyList>> DockerPlugin::list_dependencies(const fs::path& dir) const {
  co_return docker::list_manifest_dependencies(dir);
}

async::Task<Result<DependencyList>> DockerPlugin::check_updates(const fs::path& dir,
                                                                const Config& config) const {
  // The client is copied into the lambda, so every lookup it starts holds its own handle;
  // config.docker_concurrency is passed through to check_with.
  http::Client client = this->client();
  plugin::Lookup one = [client](Dependency dep) { return docker::lookup(client, std::move(dep)); };
  co_return co_await plugin::check_with(*this, dir, config.docker_concurrency, std::move(one));
}

async::Task<Result<std::size_t>> DockerPlugin::update(const fs::path& dir,
                                                      const std::vector<std::string>& selected,
                                                      const Config& config) const {
  // The selection and config go to update_with unchanged, along with rewrite_manifests as the
  // file-editing step; its count is returned as is.
  co_return co_await plugin::update_with(*this, dir, selected, config, docker::rewrite_manifests);
}

} // namespace bramix::plugins
