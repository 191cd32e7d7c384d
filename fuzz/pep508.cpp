// PEP 508 strings of pyproject.toml: a parsed requirement has a trimmed name without extras and
// a trimmed spec; a rewrite of an array item keeps naming the same package.

#include "entries.hpp"
#include "platform/text.hpp"
#include "plugins/pyproject/pyproject.hpp"

namespace bramix::fuzz {

void pep508(std::string_view data) {
  auto parsed = plugins::pyproject::parse_pep508(data);
  if (!parsed)
    return;
  const auto& [name, spec] = *parsed;
  expect(text::trim(name) == name, "the name is trimmed");
  expect(name.find('[') == std::string::npos, "the name holds no extras");
  expect(!spec.empty() && text::trim(spec) == spec, "the spec is trimmed and not empty");
  if (name.empty())
    return;
  Dependency dep;
  dep.name = name;
  dep.current = spec;
  dep.latest = "2.0.0";
  for (bool preserve_range : {true, false}) {
    auto rewritten = plugins::pyproject::rewrite_pep508(data, {dep}, preserve_range);
    if (!rewritten)
      continue;
    auto again = plugins::pyproject::parse_pep508(*rewritten);
    expect(again && again->first == name, "a rewritten item names the same package");
    (void)plugins::pyproject::version_with_preserved_prefix(spec, "2.0.0", preserve_range);
    (void)plugins::pyproject::rewrite_poetry_version(spec, "2.0.0", preserve_range);
  }
}

} // namespace bramix::fuzz
