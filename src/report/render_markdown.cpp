#include "report/render.hpp"

#include <fmt/format.h>

namespace bramix::report {

namespace {

constexpr DeltaWording MARKDOWN_DELTA{
    "Added: ", "Removed: ", "Changed: ", "No transitive dependency changes detected"};

void write_list(std::string& out, const std::vector<std::string>& items) {
  for (const auto& item : items)
    out += fmt::format("  - {}\n", item);
}

void write_dependency(std::string& out, const DependencyReport& dep) {
  out += fmt::format("### {}\n\n- Current: `{}`\n- Latest: `{}`\n- Semver impact: **{}**\n",
                     dep.name, dep.current, dep.latest, dep.semver_impact);
  write_markdown_links(out, "Diff links", dep.diff_links);
  write_markdown_links(out, "Changelog links", dep.changelog_links);
  write_markdown_links(out, "Security links", dep.security_links);
  if (!dep.security_findings.empty()) {
    out += "\n- Security findings:\n";
    write_list(out, dep.security_findings);
  }
  out += "\n- Supply-chain delta:\n";
  for_each_delta_line(dep.supply_chain, MARKDOWN_DELTA,
                      [&](std::string_view word, std::string_view entry) {
                        out.append("  - ").append(word).append(entry).append("\n");
                      });
  out += "\n";
}

} // namespace

void write_markdown_links(std::string& out, std::string_view title,
                          const std::vector<LinkRef>& links) {
  if (links.empty())
    return;
  out += fmt::format("\n- {}:\n", title);
  for (const auto& link : links)
    out += fmt::format("  - [{}]({})\n", link.label, link.url);
}

std::string render_markdown(const UpgradeReport& report) {
  std::string out;
  out.reserve(report_size_hint(report, 16));
  out += "# bramix Upgrade Intelligence Report\n\n";
  out += fmt::format("Generated at: {}\n\n", report.generated_at);
  if (report.plugins.empty()) {
    out += "No upgrade candidates found.\n";
    return out;
  }
  for (const auto& plugin : report.plugins) {
    out += fmt::format("## {}\n\n", plugin.label);
    if (!plugin.security_findings.empty()) {
      out += "- Security findings (full dependency tree):\n";
      write_list(out, plugin.security_findings);
      out += "\n";
    }
    for (const auto& dep : plugin.dependencies)
      write_dependency(out, dep);
  }
  return out;
}

} // namespace bramix::report
