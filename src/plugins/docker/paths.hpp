#pragma once

#include "platform/error.hpp"
#include "platform/walk/listing.hpp"
#include "plugin/dependency.hpp"

#include <filesystem>
#include <vector>

namespace bramix::plugins::docker {

// The Dockerfiles and compose files of `dir` (regular files, links followed) and its workflow
// files, sorted by path. Listing errors of `dir` are the plain file-system error.
Result<std::vector<std::filesystem::path>> docker_manifest_paths(const std::filesystem::path& dir);

// Whether `docker_manifest_paths` of `dir` succeeds with a non-empty list, answered from
// `listing`, a read of `dir`.
bool has_manifests(const std::filesystem::path& dir, const walk::Listing& listing);

// How a manifest's lines are read.
enum class Syntax { Workflow, Dockerfile, Compose };

// Workflow when the parent directory is named "workflows"; Dockerfile for "Dockerfile" and
// "Dockerfile.*"; compose otherwise.
Syntax manifest_syntax(const std::filesystem::path& path);

// Kind of the records of a manifest of that syntax.
DependencyKind syntax_kind(Syntax syntax);

} // namespace bramix::plugins::docker
