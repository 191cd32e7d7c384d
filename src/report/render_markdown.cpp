#include "platform/text.hpp"
#include "report/render.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace bramix::report {

namespace {

constexpr DeltaWording MARKDOWN_DELTA{
    "Added: ", "Removed: ", "Changed: ", "No transitive dependency changes detected"};

void write_list(std::string& out, const std::vector<std::string>& items) {
  for (const auto& item : items)
    out += fmt::format("  - {}\n", escape_markdown(item));
}

void write_dependency(std::string& out, const DependencyReport& dep) {
  out += fmt::format("### {}\n\n- Current: {}\n- Latest: {}\n- Semver impact: **{}**\n",
                     escape_markdown(dep.name), markdown_code(dep.current),
                     markdown_code(dep.latest), escape_markdown(dep.semver_impact));
  write_markdown_links(out, "Diff links", dep.diff_links);
  write_markdown_links(out, "Changelog links", dep.changelog_links);
  write_markdown_links(out, "Security links", dep.security_links);
  if (!dep.security_findings.empty()) {
    out += "\n- Security findings:\n";
    write_list(out, dep.security_findings.lines());
  }
  out += "\n- Supply-chain delta:\n";
  for_each_delta_line(dep.supply_chain, MARKDOWN_DELTA,
                      [&](std::string_view word, std::string_view entry) {
                        out.append("  - ").append(word).append(escape_markdown(entry)).append("\n");
                      });
  out += "\n";
}

// How many bytes at `i` are percent-encoded in a link's address (0: none): those that would end
// the address early, start a link title or let a control through, that is parentheses, angle
// brackets, blanks and controls, and the backslash and the backtick: some renderers read a code
// span or an escaped parenthesis inside the address before the link.
std::size_t encoded_length(std::string_view url, std::size_t i) {
  if (std::size_t blank = text::leading_space_length(url.substr(i)))
    return blank;
  const auto c = static_cast<unsigned char>(url[i]);
  if (c < 0x20 || c == 0x7F || std::string_view("()<>\\`").find(url[i]) != std::string_view::npos)
    return 1;
  if (c == 0xC2 && i + 1 < url.size()) {
    const auto next = static_cast<unsigned char>(url[i + 1]);
    return next >= 0x80 && next <= 0x9F ? 2 : 0; // a C1 control
  }
  return 0;
}

} // namespace

std::string escape_markdown(std::string_view value) {
  const std::string visible = text::escape_controls_in_line(value);
  std::string out;
  out.reserve(visible.size());
  for (char c : visible) {
    if (c == '<')
      out += "&lt;";
    else if (c == '&')
      out += "&amp;";
    else if (std::string_view("\\`*_[]|").find(c) != std::string_view::npos)
      out += {'\\', c};
    else
      out += c;
  }
  return out;
}

std::string markdown_code(std::string_view value) {
  const std::string visible = text::escape_controls_in_line(value);
  const auto backticks = static_cast<std::size_t>(std::count(visible.begin(), visible.end(), '`'));
  if (backticks == 0)
    return fmt::format("`{}`", visible);
  // A fence longer than every run inside never closes early; the blanks inside it are dropped
  // by the renderer and let a value begin or end with a backtick.
  const std::string fence(backticks + 1, '`');
  return fmt::format("{} {} {}", fence, visible, fence);
}

std::string markdown_link_address(std::string_view url) {
  std::string out;
  out.reserve(url.size());
  for (std::size_t i = 0; i < url.size();) {
    const std::size_t length = encoded_length(url, i);
    if (length == 0)
      out += url[i++];
    for (std::size_t end = i + length; i < end; ++i)
      out += fmt::format("%{:02X}", static_cast<unsigned char>(url[i]));
  }
  return out;
}

void write_markdown_links(std::string& out, std::string_view title,
                          const std::vector<LinkRef>& links) {
  if (links.empty())
    return;
  out += fmt::format("\n- {}:\n", title);
  for (const auto& link : links) {
    // Addresses come from registry data: only a web address becomes a link, as in the HTML page.
    if (is_web_address(link.url))
      out += fmt::format("  - [{}]({})\n", escape_markdown(link.label),
                         markdown_link_address(link.url));
    else
      out += fmt::format("  - {}: {}\n", escape_markdown(link.label), escape_markdown(link.url));
  }
}

std::string render_markdown(const UpgradeReport& report) {
  std::string out;
  out.reserve(report_size_hint(report, 16));
  out += "# bramix Upgrade Intelligence Report\n\n";
  out += fmt::format("Generated at: {}\n\n", escape_markdown(report.generated_at));
  if (report.plugins.empty()) {
    out += "No upgrade candidates found.\n";
    return out;
  }
  for (const auto& plugin : report.plugins) {
    out += fmt::format("## {}\n\n", escape_markdown(plugin.label));
    if (!plugin.security_findings.empty()) {
      out += "- Security findings (full dependency tree):\n";
      write_list(out, plugin.security_findings.lines());
      out += "\n";
    }
    for (const auto& dep : plugin.dependencies)
      write_dependency(out, dep);
  }
  return out;
}

} // namespace bramix::report
