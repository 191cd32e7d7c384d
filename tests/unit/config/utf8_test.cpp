#include "config/utf8.hpp"

#include <gtest/gtest.h>

namespace bramix::config {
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

} // namespace
} // namespace bramix::config
