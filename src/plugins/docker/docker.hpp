#pragma once

#include "plugin/plugin.hpp"

namespace bramix::plugins {

// Container image references of Dockerfiles, compose files and workflow `container:` lines,
// looked up in Docker Hub's tag listing.
class DockerPlugin final : public Plugin {
public:
  using Plugin::Plugin;
  std::string_view name() const override { return "docker"; }
  std::string_view file_name() const override { return "Dockerfile* / docker-compose.yml"; }
  // The directory holds at least one manifest; a listing error counts as none.
  bool detect_in(const fs::path& dir, const walk::Listing& listing) const override;
  // "docker ({manifest file names})", or the default label when there are none.
  std::string display_name(const fs::path& dir) const override;
  async::Task<Result<DependencyList>> list_dependencies(const fs::path& dir) const override;
  async::Task<Result<DependencyList>> check_updates(const fs::path& dir,
                                                    const Config& config) const override;
  async::Task<Result<std::size_t>> update(const fs::path& dir,
                                          const std::vector<std::string>& selected,
                                          const Config& config) const override;
};

namespace docker {

// One record per tagged image reference, in manifest-path order and then line order. File
// errors are the plain file-system error.
Result<DependencyList> list_manifest_dependencies(const fs::path& dir);

// Writes every manifest of `dir` back with the images of `chosen` retagged to their `latest`,
// with "\n" line ends. Stops at the first read or write failure (the plain file-system error).
Result<> rewrite_manifests(const fs::path& dir, const DependencyList& chosen);

} // namespace docker

} // namespace bramix::plugins
