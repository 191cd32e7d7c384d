/*
 * Writes the upgrade report as an HTML page on a single line. A fixed head carries the inline
 * style sheet. Each plugin then gets a heading, an optional article of tree-wide findings and one
 * article per dependency, in the report's order. Every report value passes through `escape_html`,
 * and a link becomes an anchor only when `is_web_address` accepts its address. The buffer is
 * reserved once from `report_size_hint`, with 24 bytes of markup counted per supply-chain line.
 */
#include "report/render.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

namespace bramix::report {

namespace {

// Inserted into the style element as it is, without escaping; it holds no "<", so it cannot end
// that element early.
constexpr std::string_view STYLE_SHEET =
    "body{font-family:Georgia,serif;margin:0;background:linear-gradient(180deg,#f8f5ef,#e9edf4);"
    "color:#111;}main{max-width:960px;margin:0 auto;padding:2rem 1rem;}h1{font-size:2rem;"
    "margin:.2rem 0 1rem;}h2{margin-top:2rem;border-bottom:1px solid #bbb;padding-bottom:.35rem;}"
    "article{background:#fff;border-radius:12px;padding:1rem 1.2rem;margin:1rem 0;"
    "box-shadow:0 6px 18px rgba(0,0,0,.08);}small{color:#555;}ul{margin:.35rem 0 .75rem 1.25rem;}"
    "li{margin:.15rem 0;}code{background:#f0f2f6;padding:.1rem .3rem;border-radius:4px;}"
    "a{color:#0f4c81;text-decoration:none;}a:hover{text-decoration:underline;} "
    ".pill{display:inline-block;padding:.1rem .55rem;border-radius:999px;background:#113f67;"
    "color:#fff;font-size:.85rem;}";

// The words end in ": " because the entry is appended directly after them; the last wording is
// shown alone, with an empty word.
constexpr DeltaWording HTML_DELTA{
    "Added: ", "Removed: ", "Changed: ", "No transitive dependency changes detected"};

// Writes only the list items; the caller writes the surrounding ul element.
void write_items(std::string& out, const std::vector<std::string>& items) {
  for (const auto& item : items)
    out += fmt::format("<li>{}</li>", escape_html(item));
}

// The supply-chain list is always written: `for_each_delta_line` always calls back at least once
// (the note, the entries or the "nothing" wording), so the ul is never empty.
void write_dependency(std::string& out, const DependencyReport& dep) {
  out += "<article>";
  out += fmt::format("<h3>{}</h3>", escape_html(dep.name));
  out += fmt::format("<p><code>{}</code> &rarr; <code>{}</code> <span class=\"pill\">{}</span></p>",
                     escape_html(dep.current), escape_html(dep.latest),
                     escape_html(dep.semver_impact));
  write_html_links(out, "Diff links", dep.diff_links);
  write_html_links(out, "Changelog links", dep.changelog_links);
  write_html_links(out, "Security links", dep.security_links);
  if (!dep.security_findings.empty()) {
    out += "<strong>Security findings</strong><ul>";
    write_items(out, dep.security_findings.lines());
    out += "</ul>";
  }
  out += "<strong>Supply-chain delta</strong><ul>";
  // Escaping is by character, so the word and the entry are escaped apart.
  for_each_delta_line(dep.supply_chain, HTML_DELTA,
                      [&](std::string_view word, std::string_view entry) {
                        out.append("<li>").append(escape_html(word)).append(escape_html(entry));
                        out.append("</li>");
                      });
  out += "</ul></article>";
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) ==
                  std::tolower(static_cast<unsigned char>(b));
         });
}

} // namespace

// The reserve covers only the unchanged case, since each entity is longer than its character.
// Apostrophes pass through, so output may be put only in double-quoted attributes, as
// `write_html_links` does.
std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // One pass gives the same result as the four replacements in turn, ampersand first.
  for (char c : text) {
    switch (c) {
    case '&':
      out += "&amp;";
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    case '"':
      out += "&quot;";
      break;
    default:
      out += c;
    }
  }
  return out;
}

bool is_web_address(std::string_view url) {
  return starts_with_ignoring_case(url, "http://") || starts_with_ignoring_case(url, "https://");
}

// A rejected address is still shown, as escaped text after its label, so no link of the report is
// lost.
void write_html_links(std::string& out, std::string_view title, const std::vector<LinkRef>& links) {
  if (links.empty())
    return;
  out += fmt::format("<strong>{}</strong><ul>", escape_html(title));
  for (const auto& link : links) {
    // Addresses come from registry data: "javascript:" or "data:" must not become clickable.
    if (is_web_address(link.url))
      out += fmt::format(
          "<li><a href=\"{}\" target=\"_blank\" rel=\"noopener noreferrer\">{}</a></li>",
          escape_html(link.url), escape_html(link.label));
    else
      out += fmt::format("<li>{}: {}</li>", escape_html(link.label), escape_html(link.url));
  }
  out += "</ul>";
}

// Unlike the text and Markdown renderers, an empty report does not return early: the page is still
// closed properly.
std::string render_html(const UpgradeReport& report) {
  std::string out;
  out.reserve(report_size_hint(report, 24));
  out += "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
         "content=\"width=device-width,initial-scale=1\">";
  out += "<title>bramix upgrade report</title><style>";
  out += STYLE_SHEET;
  out += "</style></head><body><main>";
  out += "<h1>bramix upgrade intelligence report</h1>";
  out += fmt::format("<small>Generated at: {}</small>", escape_html(report.generated_at));
  if (report.plugins.empty())
    out += "<p>No upgrade candidates found.</p>";
  for (const auto& plugin : report.plugins) {
    out += fmt::format("<h2>{}</h2>", escape_html(plugin.label));
    if (!plugin.security_findings.empty()) {
      out += "<article><h3>Security findings (full dependency tree)</h3><ul>";
      write_items(out, plugin.security_findings.lines());
      out += "</ul></article>";
    }
    for (const auto& dep : plugin.dependencies)
      write_dependency(out, dep);
  }
  out += "</main></body></html>";
  return out;
}

} // namespace bramix::report
