#pragma once

#include "plugin/plugin.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace bramix::plugins::npm {

// The X-range `old_range` ("8", "1.2", "8.x", "1.2.*", "1.x.X": one to three dot-separated
// numbers or wildcards "x", "X", "*", at least one missing or a wildcard, no operator) moved to
// `latest` in the same form: as many leading numbers of `latest` as it has before its first
// wildcard or its end, then its text from that wildcard on ("1.2.x" gives "4.2.x" for 4.2.0).
// None for any other text, or when `latest` is no npm version.
std::optional<std::string> x_range_text(std::string_view old_range, std::string_view latest);

// The range written for an upgrade to `latest`. With `preserve_range`, an X-range keeps its form
// (see `x_range_text`), and any other range its operator (everything before its first ASCII
// digit) in front of `latest`, when the result admits `latest` ("^1.2" gives "^4.2.0"; "<2.0.0"
// and the dist-tag "latest" give "4.2.0"); otherwise `latest` stands alone.
std::string new_version_text(std::string_view old_range, std::string_view latest,
                             bool preserve_range);

// The text written for an upgrade of the entry `name` whose text is `old_text`: an alias keeps its
// "npm:{package}@" in front of the new range. None for a text that names no registry version (a
// git or tarball address, a shorthand, a path, a local or workspace protocol): it stays.
std::optional<std::string> new_entry_text(std::string_view name, std::string_view old_text,
                                          std::string_view latest, bool preserve_range);

// A JSON number that is no integer, as the manifest writer puts it: the shortest digits that read
// back as the same double, in plain notation with at least one fractional digit ("1.5", "1000.0",
// "0.00001") while the decimal point lies within 16 places of the first digit, else in exponent
// notation without a plus sign or leading zeros ("1e16", "1.5e-7").
std::string format_json_double(double value);

// The manifest text after setting each chosen dependency's entry, in the section of its kind, to
// its new version text: the whole document in pretty form (two-space indentation, members in the
// order read, strings escaped only where JSON requires it, one final line feed). Entries whose
// section or member is missing are passed over. The error is the JSON reader's or writer's own.
Result<std::string> rewrite_manifest(std::string_view manifest_text, const DependencyList& chosen,
                                     bool preserve_range);

} // namespace bramix::plugins::npm
