#pragma once

#include "plugin/plugin.hpp"

#include <string>
#include <string_view>

namespace bramix::plugins::npm {

// The text written for an upgraded entry. With `preserve_range`, the old text's range operator
// (everything before its first ASCII digit) is kept in front of `latest`; an old text without any
// digit (a dist-tag, "workspace:*", a path) carries no range, so `latest` stands alone.
std::string new_version_text(std::string_view old_text, std::string_view latest,
                             bool preserve_range);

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
