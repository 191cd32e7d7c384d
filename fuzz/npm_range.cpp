// npm ranges and versions: the first line as a range, the rest as a version; a parsed version
// written out parses back as the same version.

#include "entries.hpp"
#include "platform/versioning/npm.hpp"
#include "platform/versioning/semver.hpp"

namespace bramix::fuzz {

void npm_range(std::string_view data) {
  namespace npm = versioning::npm;
  auto [range_text, version_text] = split_first_line(data);
  auto range = npm::parse_range(range_text);
  auto version = npm::parse_version(version_text);
  if (version) {
    auto again = versioning::semver::parse(versioning::semver::to_string(*version));
    expect(again && versioning::semver::compare(*again, *version) == 0,
           "a version written out reads back the same");
  }
  if (range && version)
    (void)npm::satisfies(*version, *range);
  if (range)
    for (const auto& set : range->sets)
      for (const auto& comparator : set)
        if (!comparator.any)
          (void)npm::satisfies(comparator.version, *range);
}

} // namespace bramix::fuzz
