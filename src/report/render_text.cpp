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

void write_findings(std::string& out, std::string_view heading,
                    const std::vector<std::string>& findings) {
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
  for (const auto& line : delta_lines(dep.supply_chain, TEXT_DELTA))
    out += fmt::format("    - {}\n", shown(line));
  out += "\n";
}

} // namespace

std::vector<std::string> delta_lines(const SupplyChainDelta& delta, const DeltaWording& wording) {
  if (delta.note)
    return {*delta.note};
  std::vector<std::string> lines;
  for (const auto& entry : delta.added)
    lines.push_back(fmt::format("{}{}", wording.added, entry));
  for (const auto& entry : delta.removed)
    lines.push_back(fmt::format("{}{}", wording.removed, entry));
  for (const auto& entry : delta.changed)
    lines.push_back(fmt::format("{}{}", wording.changed, entry));
  if (lines.empty())
    lines.emplace_back(wording.nothing);
  return lines;
}

void write_text_link_group(std::string& out, std::string_view title,
                           const std::vector<LinkRef>& links) {
  if (links.empty())
    return;
  out += fmt::format("  {} links:\n", title);
  for (const auto& link : links)
    out += fmt::format("    - {}: {}\n", shown(link.label), shown(link.url));
}

std::string render_text(const UpgradeReport& report) {
  std::string out = "bramix upgrade intelligence report\n";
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
