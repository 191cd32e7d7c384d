#pragma once

#include "report/records.hpp"

#include <string>
#include <string_view>
#include <vector>

// The three text renderers of an upgrade report. Each builds one whole document and none fails.
// Values come from registries and manifests, so each format writes them in a form that cannot
// change the document around them: control characters made visible in text and Markdown,
// Markdown's own characters escaped, HTML escaped, and only web addresses as links.
namespace bramix::report {

// Plain text, the base of the PDF as well; values as `text::escape_controls_in_line` shows them.
std::string render_text(const UpgradeReport& report);

// Markdown; values through `escape_markdown`, `markdown_code` and `markdown_link_address`.
std::string render_markdown(const UpgradeReport& report);

// A self-contained HTML page on one line (inline style sheet, every value escaped).
std::string render_html(const UpgradeReport& report);

// "&", "<", ">" and the double quote replaced by their entities, in that order; apostrophes pass.
std::string escape_html(std::string_view text);

// `value` as Markdown text that shows it as it is: controls made visible as in the text report,
// then a backslash before "\\", "`", "*", "_", "[", "]" and "|", and "<" and "&" as entities.
std::string escape_markdown(std::string_view value);

// `value` (controls made visible) as a code span, where backslashes do not escape: fenced with
// one backtick, or with one more backtick than it holds and a blank inside each fence.
std::string markdown_code(std::string_view value);

// A web address as the destination of a Markdown link: parentheses, angle brackets, the
// backslash, the backtick, blanks and controls percent-encoded byte by byte, every other byte as
// it is.
std::string markdown_link_address(std::string_view url);

// One titled group of links appended to `out`; an empty list appends nothing, no title either.
void write_text_link_group(std::string& out, std::string_view title,
                           const std::vector<LinkRef>& links);
// In Markdown and HTML an address that is not http(s) is written as text after its label, so no
// other scheme becomes a link.
void write_markdown_links(std::string& out, std::string_view title,
                          const std::vector<LinkRef>& links);
void write_html_links(std::string& out, std::string_view title, const std::vector<LinkRef>& links);

// Whether `url` begins with "http://" or "https://" (scheme in any ASCII case).
bool is_web_address(std::string_view url);

// The words of one format's supply-chain lines.
struct DeltaWording {
  std::string_view added;
  std::string_view removed;
  std::string_view changed;
  std::string_view nothing;
};
// Calls `line(word, entry)` for each supply-chain line without its markup: the note alone (with
// no word) when present, else the word and the entry for each added, removed and changed entry,
// else `nothing` alone. No line is built: a delta may hold a million entries.
template <class Line>
void for_each_delta_line(const SupplyChainDelta& delta, const DeltaWording& wording, Line&& line) {
  if (delta.note) {
    line(std::string_view{}, std::string_view(*delta.note));
    return;
  }
  for (const auto& entry : delta.added)
    line(wording.added, std::string_view(entry));
  for (const auto& entry : delta.removed)
    line(wording.removed, std::string_view(entry));
  for (const auto& entry : delta.changed)
    line(wording.changed, std::string_view(entry));
  if (delta.added.empty() && delta.removed.empty() && delta.changed.empty())
    line(std::string_view{}, wording.nothing);
}

// The supply-chain lines of `for_each_delta_line`, each word and entry joined.
std::vector<std::string> delta_lines(const SupplyChainDelta& delta, const DeltaWording& wording);

// About the bytes a renderer writes for `report` when each delta line costs `per_line` bytes
// beside its entry, so the document is sized once instead of doubled on the way.
std::size_t report_size_hint(const UpgradeReport& report, std::size_t per_line);

} // namespace bramix::report
