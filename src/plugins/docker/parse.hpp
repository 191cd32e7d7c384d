#pragma once

#include "plugin/dependency.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Reading and rewriting image references in Dockerfiles, compose files and workflow files.
namespace bramix::plugins::docker {

// An image reference split at its tag; both parts trimmed and non-empty.
struct ParsedImage {
  std::string name;
  std::string tag;
};

// An image reference on one manifest line; [start, end) are the bytes a rewrite replaces.
struct ParsedOccurrence {
  ParsedImage image;
  std::size_t start = 0;
  std::size_t end = 0;
  DependencyKind kind = DependencyKind::Normal;
};

// Numbers of a version-like tag and what follows them ("-alpine"), a view into the tag.
struct VersionTag {
  std::vector<std::uint64_t> numbers;
  std::string_view suffix;
};

// `Build`: a Dockerfile FROM line; `Normal`: a compose `image:` line; other kinds give none.
std::optional<ParsedOccurrence> parse_line(std::string_view line, DependencyKind kind);

// A workflow's one-line `container:` value, kind `Normal`.
std::optional<ParsedOccurrence> parse_workflow_occurrence(std::string_view line);

// "name:tag", optionally quoted; none for digests, variables ("$" in any form), untagged names and
// registry ports.
std::optional<ParsedImage> parse_image_reference(std::string_view text);

// The line with the occurrence's bytes replaced by "{name}:{latest}".
std::string replace_occurrence(std::string_view line, const ParsedOccurrence& occ,
                               std::string_view latest);

// The line with `dependency`'s image retagged to its `latest`; unchanged when the line does not
// hold that image and tag or when `latest` is absent.
std::string rewrite_line(std::string_view line, const Dependency& dependency, DependencyKind kind);

// The three host names under which Docker Hub's own registry is addressed.
inline constexpr std::string_view DOCKER_HUB_HOSTS[] = {"docker.io", "index.docker.io",
                                                        "registry-1.docker.io"};

// The repository path on Docker Hub ("library/nginx"); none for images of other registries.
std::optional<std::string> docker_hub_repo(std::string_view name);

// One leading 'v' dropped, then dot-separated 64-bit numbers and the rest as suffix.
std::optional<VersionTag> parse_version_tag(std::string_view tag);

// The first-listed highest candidate of the current tag's shape above it, or none.
std::optional<std::string> select_newer_tag(std::string_view current,
                                            const std::vector<std::string>& candidates);

} // namespace bramix::plugins::docker
