/*
 * Renders the plain-text report and holds three helpers shared by every renderer: `delta_lines`,
 * `report_size_hint` and `write_text_link_group`. Every value from the report passes through
 * `shown` before it is written. The layout is a two-line header, then for each plugin a "== label
 * ==" line and its tree-wide findings. Each dependency follows with a summary line, its link
 * groups, its findings and its supply-chain lines, indented two or four spaces and ended by a
 * blank line.
 */
#include "platform/text.hpp"
#include "report/render.hpp"

#include <fmt/format.h>

namespace bramix::report {

namespace {

// Values come from registries and manifests: their control characters are made visible, so none
// breaks a line of the report or acts on the terminal of whoever prints it.
std::string shown(std::string_view value) {
  return text::escape_controls_in_line(value);
}

constexpr DeltaWording TEXT_DELTA{
    "added: ", "removed: ", "changed: ", "no transitive dependency changes detected"};

// When there are no findings nothing is written, not even the heading.
void write_findings(std::string& out, std::string_view heading, const FindingList& findings) {
  if (findings.empty())
    return;
  out += heading;
  for (const auto& finding : findings)
    out += fmt::format("    - {}\n", shown(finding));
}

void write_dependency(std::string& out, const DependencyReport& dep) {
  out += fmt::format("- {}: {} -> {} ({})\n", shown(dep.name), shown(dep.current),
                     shown(dep.latest), shown(dep.semver_impact));
  write_text_link_group(out, "Diff", dep.diff_links);
  write_text_link_group(out, "Changelog", dep.changelog_links);
  write_text_link_group(out, "Security", dep.security_links);
  write_findings(out, "  Security findings:\n", dep.security_findings);
  out += "  Supply chain:\n";
  for_each_delta_line(dep.supply_chain, TEXT_DELTA,
                      [&](std::string_view word, std::string_view entry) {
                        out.append("    - ").append(word).append(shown(entry)).append("\n");
                      });
  out += "\n";
}

} // namespace

// For the note and for the "nothing" wording the word is empty, so the line is the entry alone.
// Entries are joined unescaped; escaping is left to the caller.
std::vector<std::string> delta_lines(const SupplyChainDelta& delta, const DeltaWording& wording) {
  std::vector<std::string> lines;
  for_each_delta_line(delta, wording, [&](std::string_view word, std::string_view entry) {
    lines.push_back(std::string(word).append(entry));
  });
  return lines;
}

// Only the supply-chain entries are counted one by one; links, findings and headings are covered
// by a flat 4096 per dependency plus 4096 for the report. For example, one dependency with two
// added entries of 10 bytes and `per_line` 16 gives 4096 + 4096 + 2 × 26 = 8244. The result is a
// reserve hint, not a bound.
std::size_t report_size_hint(const UpgradeReport& report, std::size_t per_line) {
  constexpr std::size_t PER_DEPENDENCY = 4096; // links, findings and headings
  std::size_t size = PER_DEPENDENCY;
  for (const auto& plugin : report.plugins)
    for (const auto& dep : plugin.dependencies) {
      size += PER_DEPENDENCY;
      for (const auto* list :
           {&dep.supply_chain.added, &dep.supply_chain.removed, &dep.supply_chain.changed})
        for (const auto& entry : *list)
          size += entry.size() + per_line;
    }
  return size;
}

void write_text_link_group(std::string& out, std::string_view title,
                           const std::vector<LinkRef>& links) {
  if (links.empty())
    return;
  out += fmt::format("  {} links:\n", title);
  for (const auto& link : links)
    out += fmt::format("    - {}: {}\n", shown(link.label), shown(link.url));
}

// An empty report stops after the header and a single sentence.
std::string render_text(const UpgradeReport& report) {
  std::string out;
  out.reserve(report_size_hint(report, 16));
  out += "bramix upgrade intelligence report\n";
  out += fmt::format("generated at: {}\n\n", shown(report.generated_at));
  if (report.plugins.empty()) {
    out += "No upgrade candidates found.\n";
    return out;
  }
  for (const auto& plugin : report.plugins) {
    out += fmt::format("== {} ==\n", shown(plugin.label));
    write_findings(out, "  Security findings (full dependency tree):\n", plugin.security_findings);
    for (const auto& dep : plugin.dependencies)
      write_dependency(out, dep);
  }
  return out;
}

} // namespace bramix::report
