#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace bramix::plugins::npm {

// What a dependency's text asks of the registry: the package to look up and the range that is
// decided and rewritten, with the text that stands in front of it ("npm:{package}@" for an alias,
// else nothing).
struct RegistrySpec {
  std::string package;
  std::string lead;
  std::string range;
};

// The registry request of the entry `name` with the text `spec`; none when the text names no
// registry version: a git or tarball address, a code-host shorthand ("github:o/r", "o/r#ref"), a
// path, or a local or workspace protocol ("file:", "link:", "portal:", "workspace:",
// "catalog:"), or a dist-tag, alone or after an alias. Such an entry is never looked up nor
// rewritten: a tag asks to follow whatever release it names, which a fixed version would end.
std::optional<RegistrySpec> registry_spec(std::string_view name, std::string_view spec);

// Whether `range` names a dist-tag ("latest", "next", "canary"): it starts with an ASCII letter,
// holds only letters, digits, ".", "-" and "_", and is no valid range ("x" is one).
bool names_dist_tag(std::string_view range);

} // namespace bramix::plugins::npm
