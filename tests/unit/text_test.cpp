#include "platform/text.hpp"

#include <gtest/gtest.h>

namespace bramix::text {
namespace {

constexpr const char* R = "\xef\xbf\xbd"; // U+FFFD

TEST(Utf8, ValidityAndLossyDisplay) {
  struct Case {
    std::string text;
    bool valid;
    std::string lossy;
  } cases[] = {
      {"", true, ""},
      {"caf\xc3\xa9 \xe2\x86\x92 \xf0\x9f\x93\xa6", true,
       "caf\xc3\xa9 \xe2\x86\x92 \xf0\x9f\x93\xa6"},
      {"caf\xe9", false, std::string("caf") + R},
      // Bytes that can never start a sequence: one replacement each.
      {"x\xff\xfey", false, std::string("x") + R + R + "y"},
      {"\x80\xbf", false, std::string(R) + R},
      // A sequence cut short is one ill-formed part, whatever its length.
      {"a\xe2\x82", false, std::string("a") + R},
      {"a\xe2\x82z", false, std::string("a") + R + "z"},
      {"\xf0\x9f\x93", false, R},
      // Overlong forms, surrogates and values past U+10FFFF end at their second byte.
      {"\xc0\xaf", false, std::string(R) + R},
      {"\xe0\x80\xaf", false, std::string(R) + R + R},
      {"\xed\xa0\x80", false, std::string(R) + R + R},
      {"\xf4\x90\x80\x80", false, std::string(R) + R + R + R},
      {"\xf4\x8f\xbf\xbf", true, "\xf4\x8f\xbf\xbf"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.text), c.valid) << c.text;
    EXPECT_EQ(lossy_utf8(c.text), c.lossy) << c.text;
  }
}

TEST(ManifestText, LinesAndWhitespace) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(text::split_lines("a\r\nb\n"), (V{"a", "b"}));
  EXPECT_EQ(text::split_lines("a\n\nb"), (V{"a", "", "b"}));
  EXPECT_EQ(text::split_lines("a\r\r\n"), (V{"a\r"}));
  EXPECT_EQ(text::split_lines(""), V{});
  EXPECT_EQ(text::split_lines("\n"), V{""});
  EXPECT_EQ(text::join_lines({"a", "b"}, "x\r\n"), "a\nb\n");
  EXPECT_EQ(text::join_lines({"a", "b"}, "x"), "a\nb");
  // U+00A0 and U+3000 are white space; U+00E9 is not.
  EXPECT_EQ(text::trim("\xc2\xa0 x\xc3\xa9\xe3\x80\x80"), "x\xc3\xa9");
  EXPECT_EQ(text::split_whitespace("a\xe2\x80\x83"
                                   "b  c"),
            (V{"a", "b", "c"}));
  EXPECT_TRUE(text::is_valid_utf8("x\xc3\xa9"));
  EXPECT_FALSE(text::is_valid_utf8("x\xc3"));
  EXPECT_FALSE(text::is_valid_utf8("\xed\xa0\x80"));
}

// The per-byte form, which a tool's captured output is shown with: every byte that begins no
// well-formed sequence is its own replacement, where the maximal-subpart form uses one.
TEST(Utf8, FirstInvalidOffset) {
  EXPECT_EQ(first_invalid_utf8("a\xc3\xa9"), std::string_view::npos);
  EXPECT_EQ(first_invalid_utf8("a\xc3\xa9\xff"), 3u);
  EXPECT_EQ(first_invalid_utf8("ab\xe2\x82"), 2u); // cut short: the lead byte's offset
  EXPECT_EQ(first_invalid_utf8("\xed\xa0\x80"), 0u);
}

TEST(Utf8, LossyPerByte) {
  EXPECT_EQ(lossy_utf8_per_byte("caf\xc3\xa9"), "caf\xc3\xa9");
  EXPECT_EQ(lossy_utf8_per_byte("a\xe2\x82z"), std::string("a") + R + R + "z");
  EXPECT_EQ(lossy_utf8("a\xe2\x82z"), std::string("a") + R + "z");
  EXPECT_EQ(lossy_utf8_per_byte("\xf0\x9f\x93"), std::string(R) + R + R);
}

TEST(Text, TrimAscii) {
  EXPECT_EQ(trim_ascii(" \t gitdir: x\r\n"), "gitdir: x");
  EXPECT_EQ(trim_ascii("\xc2\xa0x\xc2\xa0"), "\xc2\xa0x\xc2\xa0");
  EXPECT_EQ(trim_ascii("\n\n"), "");
}

TEST(TextLines, SplitsOnLineFeedsDroppingCarriageReturns) {
  struct Case {
    std::string text;
    std::vector<std::string_view> lines;
  } cases[] = {
      {"", {}},
      {"\n", {""}},
      {"a\nb", {"a", "b"}},
      {"a\nb\n", {"a", "b"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"a\rb\n", {"a\rb"}},
      {"a\r", {"a\r"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(split_lines(c.text), c.lines) << c.text;
}

TEST(UnicodeTrim, TrimsUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(trim("\xe2\x80\x83 a b\t\xc2\xa0"), "a b");
  EXPECT_EQ(trim("\xc3\xa9"), "\xc3\xa9");
  EXPECT_EQ(trim_start("  x "), "x ");
  EXPECT_EQ(trim_end("  x \xe3\x80\x80"), "  x");
  EXPECT_TRUE(is_valid_utf8("plain \xe2\x82\xac"));
  EXPECT_FALSE(is_valid_utf8("bad \xff"));
  EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80")); // a lone surrogate
}

// A value from outside written into one line of a report: nothing in it may end the line or act
// on a terminal, and everything printable stays as it is.
TEST(VisibleControls, ControlsBecomeEscapesAndTheRestStays) {
  struct Case {
    std::string text;
    std::string shown;
  } cases[] = {
      {"", ""},
      {"plain \\x41 caf\xc3\xa9 \xe2\x82\xac", "plain \\x41 caf\xc3\xa9 \xe2\x82\xac"},
      {"x\n### fake\r\n", "x\\n### fake\\r\\n"},
      {"tab\tkept", "tab\tkept"},
      {"\x1b]0;pwned\x07title", "\\x1b]0;pwned\\x07title"},
      {std::string("nul\0end", 7), "nul\\x00end"},
      {"\x1f\x7f\x20", "\\x1f\\x7f "},
      // C1 controls as UTF-8: U+0080, U+009B (CSI) and U+009F; U+00A0 is no control.
      {"\xc2\x80\xc2\x9b[2J\xc2\x9f\xc2\xa0", "\\x80\\x9b[2J\\x9f\xc2\xa0"},
      // Bytes that are no UTF-8 pass as they are.
      {"\xc2 \xff", "\xc2 \xff"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(escape_controls_in_line(c.text), c.shown) << c.text;
}

} // namespace
} // namespace bramix::text
