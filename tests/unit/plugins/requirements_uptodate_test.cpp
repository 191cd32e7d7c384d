// The index's up-to-date rule, shared by the pyproject and requirements plugins.
#include "plugins/pypi_common.hpp"

#include <gtest/gtest.h>

namespace bramix::plugins::pypi {
namespace {

TEST(PypiUpToDate, Decisions) {
  struct Case {
    const char* current;
    const char* latest;
    bool up_to_date;
  } cases[] = {
      {">=2.0,<3", "2.32.3", true},
      {">=2.0,<3", "3.0.0", false},
      {">= 2.0", "2.32.3", true},
      {"==2.31.0", "2.32.3", false},
      {"~=2.31", "2.32.3", true},
      {"^2.0", "2.32.3", false},  // Poetry caret: no specifier set, so only the same text
      {"~2.32", "2.32.3", false}, // Poetry tilde
      {"2.32.3", "2.32.3", true}, // a bare version equal to the newest
      {"2.32.0", "2.32.3", false},
      {"*", "2.32.3", true},
      // "2024-01" is a post release ("2024.post1") by the standard's grammar, so take a date
      // that is no version at all: then only the same text is up to date.
      {"*", "2024-01-15", false},
      {"2024-01-15", "2024-01-15", true},
      {">=1", "2024-01-15", false},
      {"*", "2024-01", true},
      {"latest", "1.0", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_up_to_date(c.current, c.latest), c.up_to_date) << c.current << " vs " << c.latest;
}

TEST(UnicodeTrim, TrimsUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(trim("\xe2\x80\x83 a b\t\xc2\xa0"), "a b");
  EXPECT_EQ(trim("\xc3\xa9"), "\xc3\xa9");
  EXPECT_EQ(trim_start("  x "), "x ");
  EXPECT_EQ(trim_end("  x \xe3\x80\x80"), "  x");
  EXPECT_TRUE(is_utf8("plain \xe2\x82\xac"));
  EXPECT_FALSE(is_utf8("bad \xff"));
  EXPECT_FALSE(is_utf8("\xed\xa0\x80")); // a lone surrogate
}

} // namespace
} // namespace bramix::plugins::pypi
