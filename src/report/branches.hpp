#pragma once

// The per-ecosystem branches of the analysis: each adds its links, findings and delta to the
// report under construction and changes nothing else.

#include "platform/async/task.hpp"
#include "plugin/dependency.hpp"
#include "report/records.hpp"

#include <string>

namespace bramix::report {

// The Cargo, npm and PyPI branches: project look-up, compare and release links, registry page,
// security pages, delta of the two versions' dependencies (Cargo: also the tree-wide findings).
async::Task<> cargo_branch(const Dependency& dependency, std::string target,
                           DependencyReport& record);
async::Task<> npm_branch(const Dependency& dependency, std::string target,
                         DependencyReport& record);
async::Task<> pypi_branch(const Dependency& dependency, std::string target,
                          DependencyReport& record);
// The text an npm dependency's version cores are read from: the range of an alias
// ("npm:{package}@{range}"), else `current` as written.
std::string npm_requirement(const Dependency& dependency);
// Docker Hub tags, the image security pages and the fixed container note; no request.
void docker_branch(const Dependency& dependency, DependencyReport& record);
// Compare and release links of the action's repository, its security pages, the fixed note.
async::Task<> github_actions_branch(const Dependency& dependency, std::string target,
                                    DependencyReport& record);

} // namespace bramix::report
