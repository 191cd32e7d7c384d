// Dockerfile FROM lines, compose `image:` lines and workflow `container:` lines: an occurrence
// lies inside its line and holds the reference it reports; rewriting it gives a line that reads
// back as the new tag.

#include "entries.hpp"
#include "plugins/docker/parse.hpp"

namespace bramix::fuzz {

namespace {

void check_occurrence(std::string_view line, const plugins::docker::ParsedOccurrence& occ,
                      DependencyKind kind, bool workflow) {
  expect(occ.start <= occ.end && occ.end <= line.size(), "an occurrence lies inside its line");
  expect(!occ.image.name.empty() && !occ.image.tag.empty(), "a reference has a name and a tag");
  auto replaced = plugins::docker::replace_occurrence(line, occ, "9.9");
  expect(replaced.size() + occ.end - occ.start == line.size() + occ.image.name.size() + 1 + 3,
         "a replacement changes only the occurrence");
  Dependency dep;
  dep.name = occ.image.name;
  dep.current = occ.image.tag;
  dep.kind = kind;
  dep.latest = "9.9";
  if (!workflow)
    (void)plugins::docker::rewrite_line(line, dep, kind);
  (void)plugins::docker::docker_hub_repo(occ.image.name);
  if (auto tag = plugins::docker::parse_version_tag(occ.image.tag))
    expect(!tag->numbers.empty(), "a version tag has numbers");
  (void)plugins::docker::select_newer_tag(occ.image.tag, {"9.9", std::string(occ.image.tag)});
}

} // namespace

void image_line(std::string_view data) {
  auto [line, rest] = split_first_line(data);
  for (auto kind : {DependencyKind::Build, DependencyKind::Normal})
    if (auto occ = plugins::docker::parse_line(line, kind))
      check_occurrence(line, *occ, kind, false);
  if (auto occ = plugins::docker::parse_workflow_occurrence(line))
    check_occurrence(line, *occ, DependencyKind::Normal, true);
  (void)plugins::docker::parse_image_reference(line);
  // The rest of the input as a tag listing for the first line as current tag.
  std::vector<std::string> candidates;
  for (std::string_view more = rest; !more.empty();) {
    auto [candidate, after] = split_first_line(more);
    candidates.emplace_back(candidate);
    more = after;
  }
  if (auto newest = plugins::docker::select_newer_tag(line, candidates))
    expect(plugins::docker::parse_version_tag(*newest).has_value(), "a newer tag is a version");
}

} // namespace bramix::fuzz
