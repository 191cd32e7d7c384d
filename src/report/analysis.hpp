#pragma once

// The per-dependency upgrade analysis: one report per upgrade candidate, with its change class,
// links, findings and supply-chain delta. Prints nothing and never fails.

#include "platform/async/task.hpp"
#include "plugin/dependency.hpp"
#include "report/records.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bramix::report {

// The most analyses that run at once.
inline constexpr std::size_t MAX_ANALYSES_IN_FLIGHT = 8;

// One report per dependency, at most MAX_ANALYSES_IN_FLIGHT analysed at once (the next in list
// order starts when one finishes), in the order the analyses finished. `ecosystem` is the
// plugin's name.
async::Task<std::vector<DependencyReport>>
build_dependency_reports(std::vector<Dependency> dependencies, std::string ecosystem);

// The report of one dependency: target version, change class, and the links, findings and
// delta of its ecosystem's branch (none for an ecosystem without one).
async::Task<DependencyReport> analyze_dependency(std::string ecosystem, Dependency dependency);

// The first run of [0-9A-Za-z+.-] that starts at the first "v" or ASCII digit; absent when the
// text has neither.
std::optional<std::string> extract_version_core(std::string_view text);

// "breaking", "feature", "bugfix", "version-change" or "unknown", from the version cores of the
// two texts read as strict SemVer versions.
std::string classify_semver_change(std::string_view current, std::string_view target);

// The ecosystem text with ASCII capitals folded to small letters, nothing else changed.
std::string ecosystem_key(std::string_view ecosystem);

} // namespace bramix::report
