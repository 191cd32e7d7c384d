#include "http/charset.hpp"

#include <gtest/gtest.h>

namespace bramix::http {
namespace {

TEST(Charset, ParameterOfContentType) {
  EXPECT_EQ(charset_of("text/plain; charset=ISO-8859-1"), "iso-8859-1");
  EXPECT_EQ(charset_of("text/html;charset=\"utf-8\""), "utf-8");
  EXPECT_EQ(charset_of("text/plain; format=flowed; Charset = latin1 "), "latin1");
  EXPECT_EQ(charset_of("application/json"), "");
  EXPECT_EQ(charset_of(""), "");
}

TEST(Charset, DecodesBodiesToUtf8) {
  struct Case {
    std::string body;
    std::string charset;
    std::string text;
  };
  const Case cases[] = {
      {"plain", "", "plain"},
      {"caf\xC3\xA9", "", "caf\xC3\xA9"},
      {"caf\xC3\xA9", "utf-8", "caf\xC3\xA9"},
      {"caf\xE9", "iso-8859-1", "caf\xC3\xA9"},
      {"caf\xE9", "latin1", "caf\xC3\xA9"},
      // Latin-1 labels read as windows-1252: 0x80 is the euro sign.
      {"\x80 5", "iso-8859-1", "\xE2\x82\xAC 5"},
      // Invalid UTF-8: each bad sequence becomes U+FFFD, the rest is kept.
      {"a\xFFz", "", "a\xEF\xBF\xBDz"},
      {"a\xE2\x82z", "utf-8", "a\xEF\xBF\xBDz"},
      {"end\xC3", "", "end\xEF\xBF\xBD"},
      // A charset this layer does not know is read as UTF-8.
      {"caf\xC3\xA9", "shift_jis", "caf\xC3\xA9"},
      // UTF-16, with a surrogate pair (U+1F600), an unpaired surrogate and a lone last byte.
      {std::string("c\0\xE9\0", 4), "utf-16", "c\xC3\xA9"},
      {std::string("c\0\xE9\0", 4), "utf-16le", "c\xC3\xA9"},
      {std::string("\0c\0\xE9", 4), "utf-16be", "c\xC3\xA9"},
      {std::string("=\xD8\x00\xDE", 4), "utf-16le", "\xF0\x9F\x98\x80"},
      {std::string("\x00\xD8!\0", 4), "utf-16le", "\xEF\xBF\xBD!"},
      {std::string("a\0b", 3), "utf-16le", "a\xEF\xBF\xBD"},
      // A byte order mark names the encoding whatever the header says, and is dropped.
      {"\xEF\xBB\xBF"
       "caf\xC3\xA9",
       "iso-8859-1", "caf\xC3\xA9"},
      {std::string("\xFF\xFEo\0k\0", 6), "", "ok"},
      {std::string("\xFE\xFF\0o\0k", 6), "utf-8", "ok"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(decode_text(c.body, c.charset), c.text) << c.body << " / " << c.charset;
}

} // namespace
} // namespace bramix::http
