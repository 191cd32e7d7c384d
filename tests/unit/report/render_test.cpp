// The text, Markdown and HTML renderers on reports built here.

#include "report/render.hpp"
#include "unit/report/sample_report.hpp"

#include <gtest/gtest.h>

namespace bramix::report {
namespace {

// Everything the HTML document holds before the stylesheet. The tests compare the document's start
// with it and its end with a fixed tail, and check the stylesheet in a test of its own.
const std::string HTML_HEAD =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
    "content=\"width=device-width,initial-scale=1\"><title>bramix upgrade report</title><style>";

// A dependency with only the fields every section needs. The supply-chain note is set, so that
// section shows just the note, and no link or findings group appears.
DependencyReport bare(std::string name) {
  DependencyReport dep;
  dep.name = std::move(name);
  dep.current = "1.0.0";
  dep.latest = "2.0.0";
  dep.semver_impact = "breaking";
  dep.supply_chain.note = "n";
  return dep;
}

// Wraps one dependency in a report titled "T" with a single "npm" plugin. tree_findings become the
// plugin's own findings, shown before its dependencies.
UpgradeReport one(DependencyReport dep, std::vector<std::string> tree_findings = {}) {
  return UpgradeReport{"T", {PluginReport{"npm", std::move(tree_findings), {std::move(dep)}}}};
}

TEST(Render, ReportWithoutPluginsIsTitleTimeAndTheEmptyLine) {
  // A report without plugins shows the fixed "No upgrade candidates found." line. Markdown escapes
  // the underscores of the time ("tv\_sec"), while text and HTML keep them.
  UpgradeReport empty{"SystemTime { tv_sec: 5, tv_nsec: 7 }", {}};
  EXPECT_EQ(render_text(empty), "bramix upgrade intelligence report\n"
                                "generated at: SystemTime { tv_sec: 5, tv_nsec: 7 }\n\n"
                                "No upgrade candidates found.\n");
  EXPECT_EQ(render_markdown(empty), "# bramix Upgrade Intelligence Report\n\n"
                                    "Generated at: SystemTime { tv\\_sec: 5, tv\\_nsec: 7 }\n\n"
                                    "No upgrade candidates found.\n");
  std::string html = render_html(empty);
  ASSERT_EQ(html.rfind(HTML_HEAD, 0), 0u) << html;
  const std::string tail = "</style></head><body><main><h1>bramix upgrade intelligence "
                           "report</h1><small>Generated at: SystemTime { tv_sec: 5, tv_nsec: 7 "
                           "}</small><p>No upgrade candidates found.</p></main></body></html>";
  // Guards the subtraction below: for a shorter document the unsigned difference would wrap
  // around.
  ASSERT_GE(html.size(), tail.size());
  EXPECT_EQ(html.substr(html.size() - tail.size()), tail);
}

TEST(Render, StyleSheetIsTheFixedLineOf709Characters) {
  std::string html = render_html(UpgradeReport{"T", {}});
  // 7 is the length of "<style>", so start is the first character of the sheet.
  auto start = html.find("<style>") + 7;
  auto end = html.find("</style>");
  std::string sheet = html.substr(start, end - start);
  EXPECT_EQ(sheet.size(), 709u);
  EXPECT_EQ(sheet.rfind("body{font-family:Georgia,serif;margin:0;", 0), 0u);
  EXPECT_NE(sheet.find("a:hover{text-decoration:underline;} .pill{display:inline-block;"),
            std::string::npos);
  EXPECT_EQ(sheet.find('\n'), std::string::npos);
}

TEST(Render, EscapeHtmlReplacesFourCharactersAmpersandFirst) {
  struct Case {
    std::string in;
    std::string out;
  };
  // '&' is replaced first, so the entities made for the other characters are not escaped again. An
  // existing "&amp;" is still escaped, giving "&amp;amp;". The single quote and non-ASCII text
  // pass unchanged.
  const std::vector<Case> cases = {
      {"", ""},
      {"a<b & \"c\" 'd'", "a&lt;b &amp; &quot;c&quot; 'd'"},
      {"&amp;", "&amp;amp;"},
      {">>", "&gt;&gt;"},
      {"é → ü", "é → ü"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(escape_html(c.in), c.out) << c.in;
}

TEST(Render, EachFormatWritesValuesInItsOwnSafeForm) {
  // The same markup-laden name and link go through all three formats. Text keeps them raw.
  // Markdown escapes only '<' and '&' in the heading, puts a backslash before the label's ']' and
  // percent-encodes the address's ')'. HTML escapes '&', '<' and the double quotes, while ')' and
  // ']' stay as they are in the href.
  DependencyReport dep = bare("a<b&\"c\"'");
  dep.diff_links = {{"x](y)", "https://h/p?q=a)b]&c"}};
  auto report = one(dep);
  EXPECT_NE(render_text(report).find("- a<b&\"c\"': 1.0.0 -> 2.0.0 (breaking)\n"
                                     "  Diff links:\n    - x](y): https://h/p?q=a)b]&c\n"),
            std::string::npos);
  EXPECT_NE(
      render_markdown(report).find("### a&lt;b&amp;\"c\"'\n\n- Current: `1.0.0`\n"
                                   "- Latest: `2.0.0`\n- Semver impact: **breaking**\n"
                                   "\n- Diff links:\n  - [x\\](y)](https://h/p?q=a%29b]&c)\n"),
      std::string::npos)
      << render_markdown(report);
  std::string html = render_html(report);
  EXPECT_NE(html.find("<article><h3>a&lt;b&amp;&quot;c&quot;'</h3><p><code>1.0.0</code> &rarr; "
                      "<code>2.0.0</code> <span class=\"pill\">breaking</span></p>"
                      "<strong>Diff links</strong><ul><li><a href=\"https://h/p?q=a)b]&amp;c\" "
                      "target=\"_blank\" rel=\"noopener noreferrer\">x](y)</a></li></ul>"),
            std::string::npos)
      << html;
  // The HTML document is written without a single newline.
  EXPECT_EQ(html.find('\n'), std::string::npos);
}

// Registry values that hold line breaks and escape sequences: every value of the text and the
// Markdown report stays on its line and shows its controls as escapes.
TEST(Render, ControlCharactersOfValuesAreShownAsEscapes) {
  // Text escapes controls as \n, \r or \xNN by code point, so U+009B shows as \x9b, not as its two
  // UTF-8 bytes. The tab in the link label is kept.
  DependencyReport dep;
  dep.name = "x\n### fake";
  dep.current = "1\r";
  dep.latest = "2\x7f";
  dep.semver_impact = "\xc2\x9b"
                      "2J";
  dep.changelog_links = {{"Home\tpage", "https://h/\x1b]0;pwned\x07"}};
  dep.security_findings = {"f\x1b[31m"};
  dep.supply_chain.added = {"y\n- fake@1"};
  // std::string("T\0", 2) keeps the NUL, which the char-pointer constructor would stop at.
  UpgradeReport report{std::string("T\0", 2), {PluginReport{"npm\r\n", {"t\x1b"}, {dep}}}};
  EXPECT_EQ(render_text(report),
            "bramix upgrade intelligence report\n"
            "generated at: T\\x00\n\n"
            "== npm\\r\\n ==\n"
            "  Security findings (full dependency tree):\n    - t\\x1b\n"
            "- x\\n### fake: 1\\r -> 2\\x7f (\\x9b2J)\n"
            "  Changelog links:\n    - Home\tpage: https://h/\\x1b]0;pwned\\x07\n"
            "  Security findings:\n    - f\\x1b[31m\n"
            "  Supply chain:\n    - added: y\\n- fake@1\n\n");
  // Markdown escapes the already escaped text again, doubling each backslash (\\x00). This does
  // not happen in the versions' code spans or in the link address, where ESC and BEL become %1B
  // and %07. The '[' of "[31m" gets a backslash. The name's "### fake" stays on the heading line,
  // so it never starts a line.
  EXPECT_EQ(render_markdown(report),
            "# bramix Upgrade Intelligence Report\n\n"
            "Generated at: T\\\\x00\n\n"
            "## npm\\\\r\\\\n\n\n"
            "- Security findings (full dependency tree):\n  - t\\\\x1b\n\n"
            "### x\\\\n### fake\n\n- Current: `1\\r`\n- Latest: `2\\x7f`\n"
            "- Semver impact: **\\\\x9b2J**\n"
            "\n- Changelog links:\n  - [Home\tpage](https://h/%1B]0;pwned%07)\n"
            "\n- Security findings:\n  - f\\\\x1b\\[31m\n"
            "\n- Supply-chain delta:\n  - Added: y\\\\n- fake@1\n\n");
}

TEST(RenderMarkdown, InsertedTextIsEscaped) {
  struct Case {
    std::string value;
    std::string text;
    std::string code;
  };
  const std::vector<Case> cases = {
      {"plain 1.0.0 (é)", "plain 1.0.0 (é)", "`plain 1.0.0 (é)`"},
      {"a_b_c*d*) [x](javascript:alert(1))", "a\\_b\\_c\\*d\\*) \\[x\\](javascript:alert(1))",
       "`a_b_c*d*) [x](javascript:alert(1))`"},
      {"\\`|", "\\\\\\`\\|", "`` \\`| ``"},
      {"<img src=x onerror=alert(1)> &amp; >", "&lt;img src=x onerror=alert(1)> &amp;amp; >",
       "`<img src=x onerror=alert(1)> &amp; >`"},
      // In a code span the fence outnumbers the value's backticks, and blanks let a value
      // begin or end with one.
      {"`a``", "\\`a\\`\\`", "```` `a`` ````"},
      {"~1.0 || ^2", "~1.0 \\|\\| ^2", "`~1.0 || ^2`"},
      {"", "", "``"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(escape_markdown(c.value), c.text) << c.value;
    EXPECT_EQ(markdown_code(c.value), c.code) << c.value;
  }
}

TEST(RenderMarkdown, LinkAddressesArePercentEncodedWhereTheyCouldEndTheLink) {
  struct Case {
    std::string url;
    std::string address;
  };
  // Characters that could end the link or the surrounding markup are percent-encoded per UTF-8
  // byte: ')' as %29, '(' as %28, a blank as %20, a tab as %09, and likewise '<', '>', '\' and
  // '`'. '*', '_', '[', ']', '&', '=' and '"' are kept.
  const std::vector<Case> cases = {
      {"https://example.com/a_b?c=*d*&e=[f]", "https://example.com/a_b?c=*d*&e=[f]"},
      {"https://example.com/a_b_c*d*) [x](javascript:alert(1))",
       "https://example.com/a_b_c*d*%29%20[x]%28javascript:alert%281%29%29"},
      {"https://example.com/\"><img src=x onerror=alert(1)>",
       "https://example.com/\"%3E%3Cimg%20src=x%20onerror=alert%281%29%3E"},
      {"https://h/a\\", "https://h/a%5C"},
      {"https://h/`a) <b>`", "https://h/%60a%29%20%3Cb%3E%60"},
      {"https://h/\t\n\r\x7f", "https://h/%09%0A%0D%7F"},
      // C1 controls and blanks outside ASCII, byte by byte; other characters as they are.
      {"https://h/\xc2\x9b\xc2\xa0\xe3\x80\x80é", "https://h/%C2%9B%C2%A0%E3%80%80é"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(markdown_link_address(c.url), c.address) << c.url;
}

// The three groups in their order, each absent when empty.
TEST(Render, LinkGroupsLeaveNoTraceWhenEmpty) {
  struct Case {
    bool diff, changelog, security;
  };
  // Four combinations: no group, one group, two groups and all three.
  for (const Case c : std::vector<Case>{
           {false, false, false}, {true, false, false}, {false, true, true}, {true, true, true}}) {
    DependencyReport dep = bare("d");
    if (c.diff)
      dep.diff_links = {{"D", "https://d"}};
    if (c.changelog)
      dep.changelog_links = {{"C", "https://c"}};
    if (c.security)
      dep.security_links = {{"S", "https://s"}};
    std::string expected_text = "- d: 1.0.0 -> 2.0.0 (breaking)\n";
    std::string expected_md;
    std::string expected_html = "<span class=\"pill\">breaking</span></p>";
    // Appends a group to all three expected strings. Because it is called in diff, changelog,
    // security order, the expectations also fix the order of the groups.
    auto add = [&](bool on, const std::string& title, const std::string& label) {
      if (!on)
        return;
      std::string url = "https://" + std::string(1, static_cast<char>(std::tolower(label[0])));
      expected_text += "  " + title + " links:\n    - " + label + ": " + url + "\n";
      expected_md += "\n- " + title + " links:\n  - [" + label + "](" + url + ")\n";
      expected_html += "<strong>" + title + " links</strong><ul><li><a href=\"" + url +
                       "\" target=\"_blank\" rel=\"noopener noreferrer\">" + label +
                       "</a></li></ul>";
    };
    add(c.diff, "Diff", "D");
    add(c.changelog, "Changelog", "C");
    add(c.security, "Security", "S");
    auto report = one(dep);
    // Each expectation runs from the version line up to the supply-chain section, so nothing else
    // may sit between the groups.
    EXPECT_NE(render_text(report).find(expected_text + "  Supply chain:\n"), std::string::npos);
    EXPECT_NE(render_markdown(report).find("- Semver impact: **breaking**\n" + expected_md +
                                           "\n- Supply-chain delta:\n"),
              std::string::npos);
    EXPECT_NE(render_html(report).find(expected_html + "<strong>Supply-chain delta</strong>"),
              std::string::npos)
        << render_html(report);
  }
}

TEST(Render, DeltaRuleNoteAloneThenEntriesThenTheFixedLine) {
  struct Case {
    SupplyChainDelta delta;
    std::string text, markdown, html;
  };
  // A note hides the entries even when there are some. Without a note the entries are listed as
  // added, then removed, then changed, one per line. With no entries and no note, the fixed line
  // appears. Text labels are lowercase and Markdown and HTML labels capitalised; HTML writes "->"
  // as "-&gt;".
  const std::vector<Case> cases = {
      {{{"a@1"}, {"b@2"}, {"c: 1 -> 2"}, "only the note"},
       "    - only the note\n",
       "  - only the note\n",
       "<li>only the note</li>"},
      {{{"a@1", "a2@1"}, {"b@2"}, {"c: 1 -> 2"}, std::nullopt},
       "    - added: a@1\n    - added: a2@1\n    - removed: b@2\n    - changed: c: 1 -> 2\n",
       "  - Added: a@1\n  - Added: a2@1\n  - Removed: b@2\n  - Changed: c: 1 -> 2\n",
       "<li>Added: a@1</li><li>Added: a2@1</li><li>Removed: b@2</li><li>Changed: c: 1 -&gt; "
       "2</li>"},
      {{{}, {}, {}, std::nullopt},
       "    - no transitive dependency changes detected\n",
       "  - No transitive dependency changes detected\n",
       "<li>No transitive dependency changes detected</li>"},
  };
  for (const auto& c : cases) {
    DependencyReport dep = bare("d");
    // Replaces the note that bare sets.
    dep.supply_chain = c.delta;
    auto report = one(dep);
    EXPECT_NE(render_text(report).find("  Supply chain:\n" + c.text + "\n"), std::string::npos)
        << render_text(report);
    EXPECT_NE(render_markdown(report).find("\n- Supply-chain delta:\n" + c.markdown + "\n"),
              std::string::npos);
    // The list must close the article and the main element, so the delta is the dependency's last
    // section.
    EXPECT_NE(render_html(report).find("<strong>Supply-chain delta</strong><ul>" + c.html +
                                       "</ul></article></main>"),
              std::string::npos)
        << render_html(report);
  }
}

TEST(Render, FindingsHeadingsOnlyWhenThereAreFindings) {
  auto without = one(bare("d"));
  EXPECT_EQ(render_text(without).find("Security findings"), std::string::npos);
  // Without findings, the dependency heading follows the plugin heading directly.
  EXPECT_NE(render_markdown(without).find("## npm\n\n### d\n"), std::string::npos);
  EXPECT_EQ(render_html(without).find("Security findings"), std::string::npos);

  DependencyReport dep = bare("d");
  dep.security_findings = {"f<1>"};
  // The plugin-level findings t1 and t2 come after the plugin heading and before the first
  // dependency. The dependency's own findings come right before its supply-chain section. Markdown
  // escapes '<' but not '>'; HTML escapes both.
  auto with = one(dep, {"t1", "t2"});
  EXPECT_NE(render_text(with).find("== npm ==\n  Security findings (full dependency tree):\n"
                                   "    - t1\n    - t2\n- d:"),
            std::string::npos);
  EXPECT_NE(render_text(with).find("  Security findings:\n    - f<1>\n  Supply chain:\n"),
            std::string::npos);
  EXPECT_NE(render_markdown(with).find("## npm\n\n- Security findings (full dependency tree):\n"
                                       "  - t1\n  - t2\n\n### d\n"),
            std::string::npos);
  EXPECT_NE(render_markdown(with).find("\n- Security findings:\n  - f&lt;1>\n\n- Supply-chain"),
            std::string::npos);
  EXPECT_NE(render_html(with).find("<h2>npm</h2><article><h3>Security findings (full dependency "
                                   "tree)</h3><ul><li>t1</li><li>t2</li></ul></article><article>"),
            std::string::npos);
  EXPECT_NE(render_html(with).find("<strong>Security findings</strong><ul><li>f&lt;1&gt;</li>"
                                   "</ul><strong>Supply-chain"),
            std::string::npos);
}

// Addresses from registry data that are no web address are shown, never linked.
TEST(Render, OnlyWebAddressesBecomeLinks) {
  struct Case {
    std::string url;
    bool linked;
  };
  // Only http and https addresses, in any letter case, become links. A leading blank or a missing
  // scheme is enough to keep an address as plain text.
  const std::vector<Case> cases = {
      {"https://example.com/a", true},    {"http://example.com", true},
      {"HTTPS://EXAMPLE.COM", true},      {"javascript:alert(\"x\")", false},
      {"data:text/html,<b>x</b>", false}, {" https://lead.blank", false},
      {"//example.com", false},           {"", false},
  };
  for (const auto& c : cases) {
    DependencyReport dep = bare("d");
    dep.changelog_links = {{"Home", c.url}};
    std::string html = render_html(one(dep));
    std::string plain = "<li>Home: " + escape_html(c.url) + "</li>";
    if (c.linked) {
      EXPECT_NE(html.find("<li><a href=\"" + escape_html(c.url) + "\""), std::string::npos) << html;
    } else {
      // A non-link must leave no anchor at all. The bare dependency has no other links, so any "<a
      // " could only come from this address.
      EXPECT_EQ(html.find("<a "), std::string::npos) << html;
      EXPECT_NE(html.find("<strong>Changelog links</strong><ul>" + plain + "</ul>"),
                std::string::npos)
          << html;
    }
    std::string markdown = render_markdown(one(dep));
    if (c.linked)
      EXPECT_NE(markdown.find("  - [Home](" + markdown_link_address(c.url) + ")\n"),
                std::string::npos)
          << markdown;
    else
      EXPECT_NE(markdown.find("\n- Changelog links:\n  - Home: " + escape_markdown(c.url) + "\n"),
                std::string::npos)
          << markdown;
    // The text report keeps the address as it is.
    EXPECT_NE(render_text(one(dep)).find("    - Home: " + c.url + "\n"), std::string::npos);
  }
}

TEST(Render, DependenciesAndPluginsKeepTheirStoredOrder) {
  // Names are chosen so that alphabetical order differs from the stored order: zeta comes before
  // alpha, zz before aa.
  UpgradeReport report{"T",
                       {PluginReport{"zeta", {}, {bare("zz"), bare("aa")}},
                        PluginReport{"alpha", {}, {bare("mm")}}}};
  // In every format, the first occurrences of the names must rise in stored order.
  for (const auto& doc : {render_text(report), render_markdown(report), render_html(report)}) {
    auto z = doc.find("zeta"), zz = doc.find("zz"), aa = doc.find("aa"), alpha = doc.find("alpha"),
         mm = doc.find("mm");
    EXPECT_LT(z, zz);
    EXPECT_LT(zz, aa);
    EXPECT_LT(aa, alpha);
    EXPECT_LT(alpha, mm);
  }
}

} // namespace
} // namespace bramix::report
