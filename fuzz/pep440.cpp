// PEP 440 specifier sets and versions: the first line as a specifier set, the rest as a version;
// a version's normal form parses back as an equal version.

#include "platform/versioning/pep440.hpp"

#include "entries.hpp"

namespace bramix::fuzz {

void pep440(std::string_view data) {
  namespace pep440 = versioning::pep440;
  auto [set_text, version_text] = split_first_line(data);
  auto set = pep440::parse_specifiers(set_text);
  auto version = pep440::parse_version(version_text);
  if (version) {
    auto normal = pep440::normalized(*version);
    auto again = pep440::parse_version(normal);
    expect(again.has_value(), "a normal form parses");
    expect(pep440::compare(*again, *version) == 0, "a normal form is the same version");
    expect(pep440::normalized(*again) == normal, "a normal form is its own normal form");
  }
  if (set && version)
    (void)pep440::contains(*set, *version);
  if (set)
    for (const auto& specifier : set->specifiers)
      (void)pep440::contains(*set, specifier.version);
}

} // namespace bramix::fuzz
