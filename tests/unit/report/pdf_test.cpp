// The PDF renderer: wrapping, transcoding, pages and the document's objects, read back with qpdf.

#include "report/pdf.hpp"
#include "report/render.hpp"
#include "unit/report/pdf_dump.hpp"
#include "unit/report/sample_report.hpp"

#include <gtest/gtest.h>

namespace bramix::report {
namespace {

std::string pdf_of(std::string_view text) {
  auto pdf = pdf_from_text(text, PdfId::Static);
  EXPECT_TRUE(pdf) << pdf.error().message();
  return pdf ? *pdf : std::string();
}

std::string numbered_lines(int n) {
  std::string text;
  for (int i = 1; i <= n; ++i)
    text += "line " + std::to_string(i) + "\n";
  return text;
}

std::size_t count(const std::string& haystack, std::string_view needle) {
  std::size_t n = 0;
  for (auto at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1))
    ++n;
  return n;
}

TEST(PdfWrap, LongLinesAreReflowedAtWhiteSpace) {
  const std::string w110(110, 'x');
  const std::string address = "https://example.com/" + std::string(180, 'a');
  struct Case {
    std::string name;
    std::string text;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"exactly 110 bytes stay",
       "  " + std::string(108, 'y') + "\n",
       {"  " + std::string(108, 'y')}},
      {"111 bytes with spaces re-flow",
       "   " + std::string(54, 'a') + "  " + std::string(52, 'b') + "\n",
       {std::string(54, 'a') + " " + std::string(52, 'b')}},
      {"words fill a line up to 110",
       std::string(60, 'a') + " " + std::string(49, 'b') + " " + std::string(5, 'c'),
       {std::string(60, 'a') + " " + std::string(49, 'b'), std::string(5, 'c')}},
      {"marker and a long address", "    - " + address + "\n", {"-", address}},
      {"a single long word stands alone", w110 + "z", {w110 + "z"}},
      {"white space only gives no line", std::string(120, ' ') + "\nend", {"end"}},
      {"empty lines and CRLF", "a\r\n\r\nb", {"a", "", "b"}},
      // The limit counts UTF-8 bytes: 108 + "é" is 110 bytes, 109 + "é" is 111.
      {"two-byte character at the limit",
       std::string(108, 'q') + "é",
       {std::string(108, 'q') + "é"}},
      {"empty text", "", {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(wrap_lines(c.text), c.lines) << c.name;
  // 100 + 1 + 10 is exactly 111 bytes: the second word moves to a line of its own.
  EXPECT_EQ(wrap_lines(std::string(100, 'q') + " " + std::string(8, 's') + "é"),
            (std::vector<std::string>{std::string(100, 'q'), std::string(8, 's') + "é"}));
}

TEST(PdfText, LinesAreTranscodedToWindows1252) {
  struct Case {
    std::string utf8;
    std::string ansi;
  };
  const std::vector<Case> cases = {
      {"plain ASCII (1.0) -> 2", "plain ASCII (1.0) -> 2"},
      {"café", "caf\xE9"},
      {"Ünïcödé ß ÿ", "\xDCn\xEF"
                      "c\xF6"
                      "d\xE9 \xDF \xFF"},
      {"€ – — “q” … •", "\x80 \x96 \x97 \x93q\x94 \x85 \x95"},
      {"Œ š Ÿ ™", "\x8C \x9A \x9F \x99"},
      {"→ 日本 😀", "? ?? ?"},
      {"\xC2\x81 control", "? control"},
      {"bad \xFF\xC3 bytes", "bad ?? bytes"},
      {"\xE2\x82", "??"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(to_win_ansi(c.utf8), c.ansi) << c.utf8;
}

TEST(PdfText, LiteralStringsEscapeParenthesesAndBackslashes) {
  EXPECT_EQ(pdf_literal(""), "()");
  EXPECT_EQ(pdf_literal("a (b) \\c"), "(a \\(b\\) \\\\c)");
  EXPECT_EQ(pdf_literal("\r"), "(\\r)");
  EXPECT_EQ(pdf_literal("\xE9"), "(\xE9)");
}

TEST(PdfDocument, FiftyFiveLinesAPage) {
  struct Case {
    int lines;
    std::vector<std::size_t> shown_per_page;
  };
  for (const auto& c : std::vector<Case>{{1, {1}}, {55, {55}}, {56, {55, 1}}, {111, {55, 55, 1}}}) {
    auto pages = test::page_contents(pdf_of(numbered_lines(c.lines)));
    ASSERT_EQ(pages.size(), c.shown_per_page.size()) << c.lines;
    for (std::size_t p = 0; p < pages.size(); ++p) {
      EXPECT_EQ(count(pages[p], " Tj\n"), c.shown_per_page[p]) << c.lines << " page " << p;
      EXPECT_EQ(count(pages[p], "T*\n"), c.shown_per_page[p] - 1);
      EXPECT_EQ(pages[p].rfind("BT\n/F1 10.0 Tf\n14.0 TL\n36.0 806.0 Td\n(line ", 0), 0u);
      EXPECT_EQ(pages[p].substr(pages[p].size() - 3), "ET\n");
    }
  }
  auto pages = test::page_contents(pdf_of(numbered_lines(56)));
  EXPECT_EQ(pages[1], "BT\n/F1 10.0 Tf\n14.0 TL\n36.0 806.0 Td\n(line 56) Tj\nET\n");
}

TEST(PdfDocument, EmptyLinesAndNonAsciiInTheContent) {
  auto pages = test::page_contents(pdf_of("== npm (web/café) ==\n\n(x)\n"));
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_NE(pages[0].find("(== npm \\(web/caf\xE9\\) ==) Tj\nT*\n() Tj\nT*\n(\\(x\\)) Tj\n"),
            std::string::npos)
      << pages[0];
}

TEST(PdfDocument, ObjectsFontPagesAndCatalog) {
  const std::string bytes = pdf_of(numbered_lines(60));
  EXPECT_EQ(bytes.rfind("%PDF-1.5\n", 0), 0u);
  auto read = test::read_pdf(bytes);
  QPDF& pdf = read->pdf;
  auto root = pdf.getTrailer().getKey("/Root");
  EXPECT_EQ(root.getKey("/Type").unparse(), "/Catalog");
  auto tree = root.getKey("/Pages");
  EXPECT_EQ(tree.getKey("/Type").unparse(), "/Pages");
  EXPECT_EQ(tree.getKey("/Count").getIntValue(), 2);
  auto kids = tree.getKey("/Kids");
  ASSERT_EQ(kids.getArrayNItems(), 2);
  for (int i = 0; i < 2; ++i) {
    auto page = kids.getArrayItem(i);
    EXPECT_TRUE(page.isIndirect());
    EXPECT_EQ(page.getKey("/Type").unparse(), "/Page");
    EXPECT_EQ(page.getKey("/Parent").getObjGen(), tree.getObjGen());
    EXPECT_EQ(page.getKey("/MediaBox").unparse(), "[ 0 0 595 842 ]");
    auto contents = page.getKey("/Contents");
    ASSERT_TRUE(contents.isStream());
    EXPECT_EQ(contents.getDict().getKey("/Filter").unparse(), "/FlateDecode");
    auto font = page.getKey("/Resources").getKey("/Font").getKey("/F1");
    EXPECT_TRUE(font.isIndirect());
    EXPECT_EQ(font.unparseResolved(),
              "<< /BaseFont /Helvetica /Encoding /WinAnsiEncoding /Subtype /Type1 /Type /Font >>");
  }
  // Both pages share the one font dictionary.
  EXPECT_EQ(kids.getArrayItem(0).getKey("/Resources").getKey("/Font").getKey("/F1").getObjGen(),
            kids.getArrayItem(1).getKey("/Resources").getKey("/Font").getKey("/F1").getObjGen());
}

TEST(PdfDocument, EmptyTextGivesOnePageWithoutContents) {
  auto read = test::read_pdf(pdf_of(""));
  auto kids = read->pdf.getTrailer().getKey("/Root").getKey("/Pages").getKey("/Kids");
  ASSERT_EQ(kids.getArrayNItems(), 1);
  auto page = kids.getArrayItem(0);
  EXPECT_FALSE(page.hasKey("/Contents"));
  EXPECT_TRUE(page.hasKey("/Resources"));
  EXPECT_EQ(page.getKey("/MediaBox").unparse(), "[ 0 0 595 842 ]");
}

TEST(PdfDocument, StaticIdMakesTheBytesRepeatable) {
  auto report = test::sample_report();
  auto a = render_pdf(report, PdfId::Static);
  auto b = render_pdf(report, PdfId::Static);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);
  // The report is the plain text, typeset.
  auto pages = test::page_contents(*a);
  ASSERT_FALSE(pages.empty());
  EXPECT_NE(pages[0].find("(bramix upgrade intelligence report) Tj\nT*\n(generated at: "),
            std::string::npos);
}

} // namespace
} // namespace bramix::report
