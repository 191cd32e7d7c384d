// Reports whose values come from a hostile registry, through the real binary: package homepages
// and dependency names that hold Markdown, HTML, line breaks and terminal escape sequences, and
// addresses too long or too wide for a PDF line. The Markdown is read back by a renderer that
// passes raw HTML through (python3-markdown), the PDF by poppler's word boxes.

#include "e2e/support.hpp"
#include "unit/report/pdf_words.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>

namespace bramix::e2e {
namespace {

using nlohmann::json;

const std::string LONG_ADDRESS = [] {
  std::string url = "https://example.com/changelog/";
  while (url.size() < 200)
    url += "release-notes-";
  return url.substr(0, 200);
}();

// The C1 control that opens a terminal command, U+009B.
const std::string CSI = "\xc2\x9b";

// "    - Homepage: " and this address make a line of exactly 110 bytes, most of them 'W'.
const std::string WIDE_ADDRESS = "https://example.com/" + std::string(74, 'W');
// "    - added: " and "{name}@1" make a line of exactly 110 bytes of 'M'.
const std::string WIDE_NAME(95, 'M');

json package(const std::string& homepage, const json& new_dependencies) {
  return {{"json",
           {{"dist-tags", {{"latest", "2.0.0"}}},
            {"homepage", homepage},
            {"versions",
             {{"1.0.0", json::object()}, {"2.0.0", {{"dependencies", new_dependencies}}}}}}}};
}

class HostileReport : public ::testing::Test {
protected:
  TempDir tree;
  TempDir scripts;
  std::unique_ptr<FakeServer> registry;
  std::string text, markdown;

  void SetUp() override {
    tree.write("package.json",
               R"({"dependencies":{"evil":"^1.0.0","script":"^1.0.0","img":"^1.0.0",)"
               R"("long":"^1.0.0","wide":"^1.0.0"}})");
    json routes = {
        {"/evil", package("https://example.com/a_b_c*d*) [x](javascript:alert(1))",
                          {{"x\n### fake", "1.0.0"},
                           {"\x1b]0;pwned\x07", "^1"},
                           {"<img src=x onerror=alert(1)>", "1"},
                           {"y\r\n- [z](javascript:alert(2))", CSI + "2J"}})},
        {"/script", package("javascript:alert(3)//https://example.com/",
                            {{"`code` **b** _i_ |t| &amp;", "1"}})},
        {"/img", package("https://example.com/\"><img src=x onerror=alert(1)>", json::object())},
        {"/long", package(LONG_ADDRESS, json::object())},
        {"/wide", package(WIDE_ADDRESS, {{WIDE_NAME, "1"}})},
    };
    scripts.write("script.json", json{{"routes", routes}}.dump());
    registry = std::make_unique<FakeServer>(scripts.path() / "script.json");
    auto run = run_bramix(tree.path(), {"report", "-F", "text,markdown,pdf", "-O", "out/r"},
                          {{"BRAMIX_NPM_REGISTRY_URL", registry->url()}});
    ASSERT_EQ(run.status, 0) << run.err;
    text = tree.read("out/r.txt");
    markdown = tree.read("out/r.md");
  }
};

// Bytes that would break a line or act on a terminal: C0 but line feed and tab, DEL, C1.
bool has_raw_control(const std::string& document) {
  for (std::size_t i = 0; i < document.size(); ++i) {
    auto c = static_cast<unsigned char>(document[i]);
    if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F)
      return true;
    if (c == 0xC2 && i + 1 < document.size() && (document[i + 1] & 0xE0) == 0x80)
      return true;
  }
  return false;
}

TEST_F(HostileReport, TextShowsControlsAsEscapesOnTheirOwnLine) {
  EXPECT_FALSE(has_raw_control(text));
  EXPECT_FALSE(has_raw_control(markdown));
  for (const char* line :
       {"    - added: x\\n### fake@1.0.0\n", "    - added: \\x1b]0;pwned\\x07@^1\n",
        "    - added: <img src=x onerror=alert(1)>@1\n",
        "    - added: y\\r\\n- [z](javascript:alert(2))@\\x9b2J\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << text;
  // Every line of the report is one of its templates: the fake heading is no line of its own.
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    EXPECT_FALSE(line.starts_with("###") || line.starts_with("- [z]")) << line;
}

// The Markdown as a renderer that passes raw HTML through turns it into a page: one element
// name and one address per line of the script's output.
std::vector<std::pair<std::string, std::string>> rendered_elements(const fs::path& markdown) {
  const std::string script = R"(
import html.parser, markdown, sys
class Elements(html.parser.HTMLParser):
    def handle_starttag(self, tag, attrs):
        href = dict(attrs).get("href")
        print(tag + "\t" + ("" if href is None else repr(href)))
Elements().feed(markdown.markdown(open(sys.argv[1], encoding="utf-8").read()))
)";
  auto run = async::run_process_blocking({"/usr/bin/python3", "-c", script, markdown.string()});
  EXPECT_TRUE(run && run->exit_code == 0) << (run ? run->err : run.error().message());
  std::vector<std::pair<std::string, std::string>> elements;
  std::istringstream lines(run ? run->out : "");
  for (std::string line; std::getline(lines, line);) {
    auto tab = line.find('\t');
    elements.emplace_back(line.substr(0, tab), line.substr(tab + 1));
  }
  return elements;
}

TEST_F(HostileReport, MarkdownRendersNoElementAndNoLinkFromAValue) {
  auto elements = rendered_elements(tree.path() / "out/r.md");
  ASSERT_FALSE(elements.empty());
  const std::set<std::string> template_elements = {"h1", "h2", "h3",   "p",     "ul",
                                                   "li", "a",  "code", "strong"};
  std::map<std::string, int> counts;
  std::vector<std::string> addresses;
  for (const auto& [tag, href] : elements) {
    EXPECT_TRUE(template_elements.contains(tag)) << tag << "\n" << markdown;
    ++counts[tag];
    if (tag == "a")
      addresses.push_back(href);
  }
  // One heading per dependency, the title and the one plugin: no heading came from a name.
  EXPECT_EQ(counts["h1"], 1);
  EXPECT_EQ(counts["h2"], 1);
  EXPECT_EQ(counts["h3"], 5);
  // Each value in a code span is one code element, each impact one strong element.
  EXPECT_EQ(counts["code"], 10);
  EXPECT_EQ(counts["strong"], 5);
  for (const auto& href : addresses)
    EXPECT_TRUE(href.starts_with("'https://") || href.starts_with("'http://")) << href;
  // The homepages that are web addresses are links, whole; the "javascript:" one is text.
  for (const std::string& href : std::vector<std::string>{
           "'https://example.com/a_b_c*d*%29%20[x]%28javascript:alert%281%29%29'",
           "'https://example.com/\"%3E%3Cimg%20src=x%20onerror=alert%281%29%3E'",
           "'" + LONG_ADDRESS + "'", "'" + WIDE_ADDRESS + "'"})
    EXPECT_NE(std::find(addresses.begin(), addresses.end(), href), addresses.end()) << href;
  EXPECT_NE(markdown.find("  - Homepage: javascript:alert(3)//https://example.com/\n"),
            std::string::npos)
      << markdown;
  EXPECT_NE(markdown.find("  - Added: \\`code\\` \\*\\*b\\*\\* \\_i\\_ \\|t\\| &amp;amp;@1\n"),
            std::string::npos)
      << markdown;
}

TEST_F(HostileReport, PdfKeepsEveryCharacterOfTheTextOnThePage) {
  auto laid_out = report::test::pdf_words(tree.path() / "out/r.pdf");
  EXPECT_DOUBLE_EQ(laid_out.page_width, 595.0);
  std::string shown;
  for (const auto& word : laid_out.words) {
    EXPECT_GE(word.x_min, 36.0 - 0.01) << word.text;
    // Inside the right margin as well as the page.
    EXPECT_LE(word.x_max, 595.0 - 36.0 + 0.01) << word.text;
    shown += word.text;
  }
  // Poppler reads back every character of the text report, in order.
  std::string expected = text;
  std::erase_if(expected, [](char c) { return c == ' ' || c == '\n'; });
  EXPECT_EQ(shown, expected);
}

} // namespace
} // namespace bramix::e2e
