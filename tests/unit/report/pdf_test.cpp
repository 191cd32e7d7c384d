// The PDF renderer: wrapping, transcoding, pages and the document's objects, read back with qpdf.

#include "report/pdf.hpp"
#include "report/render.hpp"
#include "unit/report/pdf_dump.hpp"
#include "unit/report/pdf_words.hpp"
#include "unit/report/sample_report.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace bramix::report {
namespace {

namespace fs = std::filesystem;

// Renders with the static ID, so equal text gives equal bytes. A failed render is recorded as a
// test failure without stopping the test, and an empty string is returned so the caller still has
// a value to parse.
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

// Concatenates piece n times. With multi-byte UTF-8 the byte count differs from the character
// count: repeated("é", 3) is 6 bytes but 3 characters.
std::string repeated(std::string_view piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i)
    out += piece;
  return out;
}

// Counts overlapping matches too, because each search restarts one byte past the start of the
// previous match: "aaa" holds "aa" twice. The tests use it on decoded content streams to count
// text operators such as " Tj\n".
std::size_t count(const std::string& haystack, std::string_view needle) {
  std::size_t n = 0;
  for (auto at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1))
    ++n;
  return n;
}

// Narrow letters ('i' and 'l' are 222 thousandths wide) keep these lines within the width, so
// the byte limit decides.
TEST(PdfWrap, LinesOverTheByteLimitAreReflowedAtWhiteSpace) {
  // A full line at the byte limit, made of 'i' so its width stays within the margins (110 × 222 =
  // 24420 thousandths).
  const std::string i110(110, 'i');
  struct Case {
    std::string name;
    std::string text;
    std::vector<std::string> lines;
  };
  // In the second case 3 + 54 + 2 + 52 is 111 bytes; re-flowing joins the words with one space,
  // giving 110, which fits. In the fifth, "  -" stays alone and the 114-letter word is cut into
  // 108 and 6 letters, each behind two spaces (2 + 108 = 110). An indentation of 56 spaces is over
  // half of 110 and is dropped; one of 55 is kept. A line of blanks vanishes while an empty line
  // stays, and empty text gives no line at all.
  const std::vector<Case> cases = {
      {"exactly 110 bytes stay",
       "  " + std::string(108, 'l') + "\n",
       {"  " + std::string(108, 'l')}},
      {"111 bytes with spaces re-flow behind the indentation",
       "   " + std::string(54, 'i') + "  " + std::string(52, 'l') + "\n",
       {"   " + std::string(54, 'i') + " " + std::string(52, 'l')}},
      {"every piece keeps the leading spaces",
       "    - " + std::string(60, 'i') + " " + std::string(60, 'l') + " " + std::string(30, 'i'),
       {"    - " + std::string(60, 'i'),
        "    " + std::string(60, 'l') + " " + std::string(30, 'i')}},
      {"words fill a line up to 110",
       std::string(60, 'i') + " " + std::string(49, 'l') + " " + std::string(5, 'i'),
       {std::string(60, 'i') + " " + std::string(49, 'l'), std::string(5, 'i')}},
      {"a word over the room is cut at 110 bytes with its indentation",
       "  - " + i110 + "iiii",
       {"  -", "  " + std::string(108, 'i'), "  " + std::string(6, 'i')}},
      // Indentation of more than half a line would leave too little room: the words start at
      // the margin.
      {"indentation past half a line is dropped",
       std::string(56, ' ') + std::string(60, 'i') + " " + std::string(10, 'l'),
       {std::string(60, 'i') + " " + std::string(10, 'l')}},
      {"indentation of half a line is kept",
       std::string(55, ' ') + std::string(50, 'i') + " " + std::string(10, 'l'),
       {std::string(55, ' ') + std::string(50, 'i'), std::string(55, ' ') + std::string(10, 'l')}},
      {"white space only gives no line", std::string(120, ' ') + "\nend", {"end"}},
      {"empty lines and CRLF", "a\r\n\r\nb", {"a", "", "b"}},
      // The limit counts UTF-8 bytes: 108 + "é" is 110 bytes, 109 + "é" is 111.
      {"two-byte character at the limit",
       std::string(108, 'l') + "é",
       {std::string(108, 'l') + "é"}},
      // A cut never splits a character: 1 + 54 × 2 bytes is 109, one more "é" would be 111.
      {"a cut between characters",
       "i" + repeated("é", 60),
       {"i" + repeated("é", 54), repeated("é", 6)}},
      {"empty text", "", {}},
  };
  // Each case is compared in full, so a stray or missing empty line fails it; the name tells which
  // case failed.
  for (const auto& c : cases)
    EXPECT_EQ(wrap_lines(c.text), c.lines) << c.name;
  // 100 + 1 + 10 is exactly 111 bytes: the second word moves to a line of its own.
  EXPECT_EQ(wrap_lines(std::string(100, 'l') + " " + std::string(8, 'i') + "é"),
            (std::vector<std::string>{std::string(100, 'l'), std::string(8, 'i') + "é"}));
}

// 523 pt between the margins at 10 pt: 52300 thousandths. 'W' is 944 wide (55 fit), 'M' 833
// a space 278.
TEST(PdfWrap, LinesWiderThanThePageAreReflowedAndCutByWidth) {
  // 55 × 944 = 51920 fits in 52300, while a 56th 'W' would need 52864.
  const std::string w55(55, 'W');
  struct Case {
    std::string name;
    std::string text;
    std::vector<std::string> lines;
  };
  // 40 'M' (33320) plus a space (278) plus 23 'M' (19159) make 52757, over 52300, so the second
  // word moves to the next line. With 22 'M' (18326) the total is 51924 and the words stay
  // together. 52 'Æ' take 52000 thousandths but only 104 bytes, so the width limit is reached
  // before the 110-byte one.
  const std::vector<Case> cases = {
      {"a line of 55 W stays", w55, {w55}},
      {"110 W in one word", std::string(110, 'W'), {w55, w55}},
      {"the last piece takes the next words", std::string(60, 'W') + " ab c", {w55, "WWWWW ab c"}},
      {"words move on by width",
       std::string(40, 'M') + " " + std::string(23, 'M'),
       {std::string(40, 'M'), std::string(23, 'M')}},
      {"words share a line that fits",
       std::string(40, 'M') + " " + std::string(22, 'M'),
       {std::string(40, 'M') + " " + std::string(22, 'M')}},
      // "Æ" is two bytes and 1000 wide: the width cuts it after 52, before the byte limit.
      {"a two-byte wide character", repeated("Æ", 60), {repeated("Æ", 52), repeated("Æ", 8)}},
  };
  for (const auto& c : cases) {
    auto lines = wrap_lines(c.text);
    EXPECT_EQ(lines, c.lines) << c.name;
    // Apart from the expected split, every produced line is checked against the width between the
    // margins, so a wrong case list cannot hide an over-wide line.
    for (const auto& line : lines)
      EXPECT_LE(typeset_width(line), 52300u) << c.name << ": " << line;
  }
}

// The widths measured when wrapping are the ones poppler lays the glyphs out with, for every
// character WinAnsiEncoding shows (one line of 20 copies each).
TEST(PdfWrap, MeasuredWidthsMatchTheLaidOutText) {
  // One UTF-8 entry per shown character: printable ASCII, then Latin-1 from 0xA1. DEL, the range
  // 0x80–0xA0 and the soft hyphen are left out.
  std::vector<std::string> characters;
  for (char32_t c = 0x21; c <= 0xFF; ++c) {
    if (c >= 0x7F && c <= 0xA0)
      continue;
    if (c == 0xAD) // the soft hyphen is not shown
      continue;
    std::string utf8;
    if (c < 0x80) {
      utf8 = static_cast<char>(c);
    } else {
      // Two-byte UTF-8 for code points up to 0x7FF: 0xE9 becomes 0xC3 (0xC0 | 3) and 0xA9 (0x80 |
      // 0x29), which is "é".
      utf8 = {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
    }
    characters.push_back(utf8);
  }
  // The characters Windows-1252 places in 0x80–0x9F, plus "→". "→" has no Windows-1252 code and is
  // written as '?', so its measured width must equal that of the replacement.
  for (std::string_view c : {"€", "‚", "ƒ", "„", "…", "†", "‡", "ˆ", "‰", "Š", "‹", "Œ", "Ž", "‘",
                             "’", "“", "”", "•", "–", "—", "˜", "™", "š", "›", "œ", "ž", "Ÿ", "→"})
    characters.emplace_back(c);
  // Each character gets a line of its own with 20 copies and no blank. pdftotext then reports it
  // as one word, and the words come back in the order of the list.
  std::string text;
  for (const auto& c : characters)
    text += repeated(c, 20) + "\n";
  // The process ID keeps test processes running at the same time from writing the same file.
  const fs::path file =
      fs::temp_directory_path() / ("bramix-widths-" + std::to_string(::getpid()) + ".pdf");
  // The stream is a temporary, so it is closed and flushed at the end of this statement, before
  // pdftotext reads the file.
  std::ofstream(file, std::ios::binary) << pdf_of(text);
  auto laid_out = test::pdf_words(file);
  fs::remove(file);
  // Stops on a count mismatch, because the loop below indexes both lists together.
  ASSERT_EQ(laid_out.words.size(), characters.size());
  for (std::size_t i = 0; i < characters.size(); ++i) {
    const auto& word = laid_out.words[i];
    // Glyph widths are in thousandths of the font size, so at 10 pt one unit is 0.01 pt. Dividing
    // by 100 gives points, as poppler reports.
    const double measured = typeset_width(repeated(characters[i], 20)) / 100.0;
    EXPECT_NEAR(word.x_max - word.x_min, measured, 0.01) << characters[i] << " " << word.text;
    // Every line starts at the left margin, x = 36, the position each page's text is moved to by
    // "36.0 806.0 Td".
    EXPECT_NEAR(word.x_min, 36.0, 0.01);
  }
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

// The bytes are wrapped in parentheses. Parentheses and backslashes get a backslash, CR is written
// as \r, and bytes from 0x80 up, such as the Windows-1252 'é', pass unchanged.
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
      // rfind from position 0 can only match at the start, so this checks a prefix: the text
      // object opens with font F1 at 10 pt, 14 pt leading and the start position.
      EXPECT_EQ(pages[p].rfind("BT\n/F1 10.0 Tf\n14.0 TL\n36.0 806.0 Td\n(line ", 0), 0u);
      EXPECT_EQ(pages[p].substr(pages[p].size() - 3), "ET\n");
    }
  }
  // The second page holds only the 56th line, with the same setup as the first page.
  auto pages = test::page_contents(pdf_of(numbered_lines(56)));
  EXPECT_EQ(pages[1], "BT\n/F1 10.0 Tf\n14.0 TL\n36.0 806.0 Td\n(line 56) Tj\nET\n");
}

// The lines are made as the pages take them: a text line re-flowed or cut across a page end
// goes on, in order, at the top of the next page.
TEST(PdfDocument, AWrappedLineGoesOnAcrossThePageEnd) {
  const std::string i60(60, 'i');
  const std::string l60(60, 'l');
  const std::string i110(110, 'i');
  struct Case {
    std::string name;
    std::string long_line;
    std::string last_of_first_page;
    std::vector<std::string> second_page;
  };
  // In the first case each piece is 62 bytes, and two pieces joined would be 123, over 110, so
  // each word gets its own line. In the second, 222 letters are cut into 110, 110 and 2.
  const std::vector<Case> cases = {
      {"words re-flowed behind their indentation",
       "  " + i60 + " " + l60 + " " + i60,
       "  " + i60,
       {"  " + l60, "  " + i60, "end"}},
      {"a word cut", i110 + i110 + "ii", i110, {i110, "ii", "end"}},
  };
  for (const auto& c : cases) {
    // 54 numbered lines leave one line free on the first page. The long line's first piece fills
    // it, and the rest continues on page two, followed by "end".
    auto pages = test::page_contents(pdf_of(numbered_lines(54) + c.long_line + "\nend\n"));
    ASSERT_EQ(pages.size(), 2u) << c.name;
    EXPECT_EQ(count(pages[0], " Tj\n"), 55u) << c.name;
    EXPECT_TRUE(pages[0].ends_with("(line 54) Tj\nT*\n(" + c.last_of_first_page + ") Tj\nET\n"))
        << c.name;
    // Expected second page: the first line right after the start position, each later line
    // preceded by T*.
    std::string second = "BT\n/F1 10.0 Tf\n14.0 TL\n36.0 806.0 Td\n";
    for (std::size_t k = 0; k < c.second_page.size(); ++k)
      second += (k > 0 ? "T*\n(" : "(") + c.second_page[k] + ") Tj\n";
    EXPECT_EQ(pages[1], second + "ET\n") << c.name;
  }
}

TEST(PdfDocument, EmptyLinesAndNonAsciiInTheContent) {
  // "é" is written as byte 0xE9 and the text's parentheses are escaped. The empty line is still
  // shown, as "() Tj", so it keeps its place between its neighbours.
  auto pages = test::page_contents(pdf_of("== npm (web/café) ==\n\n(x)\n"));
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_NE(pages[0].find("(== npm \\(web/caf\xE9\\) ==) Tj\nT*\n() Tj\nT*\n(\\(x\\)) Tj\n"),
            std::string::npos)
      << pages[0];
}

TEST(PdfDocument, ObjectsFontPagesAndCatalog) {
  // 60 lines need two pages, holding 55 and 5 lines.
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
    // 595 × 842 pt is the A4 page size.
    EXPECT_EQ(page.getKey("/MediaBox").unparse(), "[ 0 0 595 842 ]");
    auto contents = page.getKey("/Contents");
    ASSERT_TRUE(contents.isStream());
    // Contents are Flate-compressed; page_contents decodes them for the other tests.
    EXPECT_EQ(contents.getDict().getKey("/Filter").unparse(), "/FlateDecode");
    auto font = page.getKey("/Resources").getKey("/Font").getKey("/F1");
    EXPECT_TRUE(font.isIndirect());
    // The standard Helvetica font with WinAnsiEncoding matches the Windows-1252 bytes that
    // to_win_ansi produces.
    EXPECT_EQ(font.unparseResolved(),
              "<< /BaseFont /Helvetica /Encoding /WinAnsiEncoding /Subtype /Type1 /Type /Font >>");
  }
  // Both pages share the one font dictionary.
  EXPECT_EQ(kids.getArrayItem(0).getKey("/Resources").getKey("/Font").getKey("/F1").getObjGen(),
            kids.getArrayItem(1).getKey("/Resources").getKey("/Font").getKey("/F1").getObjGen());
}

// Empty text still gives a page tree with one page. The page has resources and a media box but no
// /Contents key, which page_contents reports as an empty string.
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
  // Two renders of the same report with PdfId::Static must be identical byte for byte.
  auto a = render_pdf(report, PdfId::Static);
  auto b = render_pdf(report, PdfId::Static);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);
  // The report is the plain text, typeset.
  auto pages = test::page_contents(*a);
  ASSERT_FALSE(pages.empty());
  // The first page begins with the text report's title line, followed by its time line.
  EXPECT_NE(pages[0].find("(bramix upgrade intelligence report) Tj\nT*\n(generated at: "),
            std::string::npos);
}

} // namespace
} // namespace bramix::report
