#pragma once

#include "platform/versioning/semver.hpp"

#include <optional>
#include <string_view>
#include <vector>

// npm version ranges with node-semver's meaning in its default (non-loose) mode, pre-releases
// excluded unless a comparator opts in.
namespace bramix::versioning::npm {

enum class Op { Eq, Lt, Le, Gt, Ge };

// One primitive comparison; `any` marks the comparator that admits every version.
struct Comparator {
  bool any = false;
  Op op = Op::Eq;
  semver::Version version;
};

// A union ("||") of intersections: a version satisfies the range when it satisfies every
// comparator of at least one set (and the pre-release rule of that set).
struct Range {
  std::vector<std::vector<Comparator>> sets;
};

// A version as node-semver accepts it in its default mode: at most 256 characters, surrounding
// blanks, an optional "v" (no "="), then a strict SemVer version whose numbers stay within 2^53-1.
std::optional<semver::Version> parse_version(std::string_view text);

// A range: "||" alternatives of blank-separated comparators, hyphen ranges, X-ranges ("1.x",
// "1.2.*", "*", ""), tilde and caret ranges. Absent for anything node-semver rejects ("latest",
// "workspace:^1.0.0", "npm:other@1", URLs, malformed versions).
std::optional<Range> parse_range(std::string_view text);

// node-semver's satisfaction rule: a pre-release version satisfies a set only when some
// comparator of that set has a pre-release on the same major.minor.patch.
bool satisfies(const semver::Version& version, const Range& range);

} // namespace bramix::versioning::npm
