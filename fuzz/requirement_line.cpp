// The requirements-file line: parsing gives trimmed non-empty names; a rewrite of the line of a
// candidate names the same package again.

#include "entries.hpp"
#include "platform/text.hpp"
#include "plugins/requirements/requirements.hpp"

namespace bramix::fuzz {

void requirement_line(std::string_view data) {
  auto [line, rest] = split_first_line(data);
  auto parsed = plugins::requirements::parse_requirement_line(line);
  if (parsed) {
    expect(!parsed->name.empty(), "a parsed requirement has a name");
    expect(text::trim(parsed->name) == parsed->name, "the name is trimmed");
    expect(!parsed->spec.empty(), "a parsed requirement has a spec");
    Dependency dep;
    dep.name = parsed->name;
    dep.current = parsed->spec;
    dep.latest = "2.0.0";
    for (bool preserve_range : {true, false}) {
      auto rewritten = plugins::requirements::rewrite_requirement_line(line, dep, preserve_range);
      auto again = plugins::requirements::parse_requirement_line(rewritten);
      expect(again && again->name == parsed->name, "a rewritten line names the same package");
    }
  }
  // The whole input as a file, every listed package a candidate.
  DependencyList kept;
  for (auto piece : text::split_lines(data))
    if (auto entry = plugins::requirements::parse_requirement_line(piece)) {
      Dependency dep;
      dep.name = entry->name;
      dep.current = entry->spec;
      dep.latest = "2.0.0";
      kept.push_back(std::move(dep));
    }
  (void)rest;
  for (bool preserve_range : {true, false})
    (void)plugins::requirements::rewrite_requirements(data, kept, preserve_range);
}

} // namespace bramix::fuzz
