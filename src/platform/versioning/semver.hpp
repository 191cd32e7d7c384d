#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bramix::versioning::semver {

// A Semantic Versioning 2.0.0 version. Comparison follows the standard's precedence: build
// metadata is ignored, so two versions that differ only in `build` compare equal.
struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;   // pre-release identifiers, empty for a release
  std::vector<std::string> build; // build metadata identifiers

  friend std::weak_ordering operator<=>(const Version& a, const Version& b);
  friend bool operator==(const Version& a, const Version& b) { return (a <=> b) == 0; }
};

// Strict parse: exactly "MAJOR.MINOR.PATCH" (each fitting 64 bits, no leading zeros), then
// optionally "-" pre-release and "+" build metadata by the standard's grammar; nothing else
// (no blanks, no "v"). Absent on any deviation.
std::optional<Version> parse(std::string_view strict_text);

// Negative, zero or positive as `a` precedes, equals or follows `b` by precedence.
int compare(const Version& a, const Version& b);

// Canonical text: "1.2.3-pre.1+build".
std::string to_string(const Version& v);

// Dot-separated pre-release identifiers ([0-9A-Za-z-]+, numeric ones without leading zeros);
// absent when any identifier is empty or malformed.
std::optional<std::vector<std::string>> parse_prerelease(std::string_view text);

// Dot-separated build identifiers ([0-9A-Za-z-]+, leading zeros allowed); absent when malformed.
std::optional<std::vector<std::string>> parse_build(std::string_view text);

// Precedence of two pre-release identifier lists; an empty list (a release) ranks highest.
int compare_prerelease(const std::vector<std::string>& a, const std::vector<std::string>& b);

// Reads a numeric identifier ("0" or digits without a leading zero) at the start of `text`;
// advances `text` past it. Absent (text untouched) when there is none or it overflows 64 bits.
std::optional<std::uint64_t> take_number(std::string_view& text);

} // namespace bramix::versioning::semver
