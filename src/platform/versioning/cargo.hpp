#pragma once

#include "platform/versioning/semver.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Cargo version requirements with Cargo's meaning.
namespace bramix::versioning::cargo {

enum class Op { Exact, Greater, GreaterEq, Less, LessEq, Tilde, Caret, Wildcard };

// One comparator; `minor` and `patch` are absent when the requirement leaves them out or writes
// them as a wildcard.
struct Comparator {
  Op op = Op::Caret;
  std::uint64_t major = 0;
  std::optional<std::uint64_t> minor;
  std::optional<std::uint64_t> patch;
  std::vector<std::string> pre;
};

// Comma-separated comparators, all of which must match; no comparators means "*".
struct VersionReq {
  std::vector<Comparator> comparators;
};

// "=", ">", ">=", "<", "<=", "~", "^" or no operator (caret) before a partial version, wildcards
// "*", "x", "X" for a missing part, at most 32 comparators joined by ",", spaces around them.
// Absent when Cargo would reject the text.
std::optional<VersionReq> parse_req(std::string_view text);

// A version as Cargo reads it: strict Semantic Versioning, no "v", no blanks.
std::optional<semver::Version> parse_version(std::string_view text);

// Cargo's matching: every comparator matches, and a pre-release version matches only when some
// comparator names the same major.minor.patch with a pre-release of its own.
bool matches(const VersionReq& req, const semver::Version& version);

} // namespace bramix::versioning::cargo
