/*
 * Table-driven tests of the cargo requirement parser and matcher. Each row pairs a requirement
 * text with a version and the expected match, and check_rows runs the rows. Coverage follows the
 * requirement syntax in turn: caret (the default when no operator is given), tilde, wildcards,
 * comparison operators, comma-joined comparators, pre-release opt-in, malformed input, the
 * comparator limit and strict version parsing. A row whose texts do not parse fails without
 * reaching cargo::matches.
 */
#include "platform/versioning/cargo.hpp"

#include <gtest/gtest.h>

#include <string>

namespace bramix::versioning {
namespace {

struct Row {
  const char* req;
  const char* version;
  bool matched;
};

// Both texts must parse before matching. An ASSERT failure returns from check_rows, so the later
// rows in the same list are not run.
void check_rows(std::initializer_list<Row> rows) {
  for (const auto& r : rows) {
    auto req = cargo::parse_req(r.req);
    ASSERT_TRUE(req) << "requirement \"" << r.req << '"';
    auto version = cargo::parse_version(r.version);
    ASSERT_TRUE(version) << "version \"" << r.version << '"';
    EXPECT_EQ(cargo::matches(*req, *version), r.matched) << '"' << r.req << "\" with " << r.version;
  }
}

TEST(CargoReq, PluginExamples) {
  check_rows({{"1.0", "1.0.219", true},
              {"1", "1.0.219", true},
              {"^1.0.100", "1.0.219", true},
              {"~1.0.100", "1.0.219", true},
              {"=1.0.100", "1.0.219", false},
              {"1.0", "2.0.0", false},
              {"=0.8.4", "0.8.5", false}});
}

// Caret keeps the leftmost nonzero part fixed: ^1.2.3 stops before 2.0.0, ^0.2.3 stops before
// 0.3.0 and ^0.0.3 admits only 0.0.3. Shorter forms widen this, so ^0.0 stops before 0.1.0 and ^0
// before 1.0.0.
TEST(CargoReq, CaretIsTheDefaultWithZeroMajorRules) {
  check_rows({
      {"^1.2.3", "1.2.3", true},  {"^1.2.3", "1.9.0", true},  {"^1.2.3", "2.0.0", false},
      {"^1.2.3", "1.2.2", false}, {"1.2.3", "1.5.0", true},   {"^1.2", "1.2.0", true},
      {"^1.2", "1.1.9", false},   {"^1", "1.9.9", true},      {"^1", "2.0.0", false},
      {"^0.2.3", "0.2.9", true},  {"^0.2.3", "0.3.0", false}, {"^0.2.3", "0.2.2", false},
      {"0.2", "0.2.0", true},     {"^0.2", "0.3.0", false},   {"^0.0.3", "0.0.3", true},
      {"^0.0.3", "0.0.4", false}, {"0.0.3", "0.0.2", false},  {"^0.0", "0.0.9", true},
      {"^0.0", "0.1.0", false},   {"^0", "0.9.9", true},      {"^0", "1.0.0", false},
      {"0", "0.0.0", true},
  });
}

// A partial version after > or <= stands for its whole range. So >1.2 rejects 1.2.9, since every
// 1.2.x counts as equal to 1.2, and <=1.2 admits 1.2.9. Comma-joined comparators must all hold,
// and build metadata on either side is ignored.
TEST(CargoReq, TildeWildcardsAndComparisons) {
  check_rows({
      {"~1.2.3", "1.2.9", true},
      {"~1.2.3", "1.3.0", false},
      {"~1.2.3", "1.2.2", false},
      {"~1.2", "1.2.0", true},
      {"~1.2", "1.3.0", false},
      {"~1", "1.9.0", true},
      {"~1", "2.0.0", false},
      {"~0.2.3", "0.2.4", true},
      {"~0", "0.5.0", true},
      {"*", "0.0.1", true},
      {"*", "99.0.0", true},
      {"1.*", "1.9.0", true},
      {"1.*", "2.0.0", false},
      {"1.2.*", "1.2.7", true},
      {"1.2.*", "1.3.0", false},
      {"1.x", "1.4.0", true},
      {"1.2.X", "1.2.0", true},
      {"1.*.*", "1.0.5", true},
      {"0.*", "0.9.0", true},
      {"0.*", "1.0.0", false},
      {">=1.*", "3.0.0", true},
      {">= 1.2.0", "1.2.0", true},
      {"> 1", "2.0.0", true},
      {"> 1", "1.9.9", false},
      {">1.2", "1.3.0", true},
      {">1.2", "1.2.9", false},
      {">1.2.3", "1.2.4", true},
      {"< 2", "1.9.9", true},
      {"< 2", "2.0.0", false},
      {"<1.2", "1.1.9", true},
      {"<1.2", "1.2.0", false},
      {"<=1.2", "1.2.9", true},
      {"<=1.2", "1.3.0", false},
      {"<=1.2.3", "1.2.3", true},
      {"= 1.2.3", "1.2.3", true},
      {"=1.2", "1.2.5", true},
      {"=1.2", "1.3.0", false},
      {"=1", "1.7.0", true},
      {">= 1.2, < 1.5", "1.4.9", true},
      {">= 1.2, < 1.5", "1.5.0", false},
      {">= 1.2, < 1.5", "1.1.0", false},
      {"1.2.3+build.5", "1.2.3", true},
      {" ^1.0 ", "1.1.0", true},
      {"1.2.3", "1.2.3+meta", true},
  });
}

// A pre-release version matches only when some comparator names the same major.minor.patch with a
// pre-release. For example, ^1.2.3-alpha admits 1.2.3-beta but not 1.2.4-alpha, and * never admits
// 1.0.0-beta.
TEST(CargoReq, PreReleasesNeedAComparatorOnTheSameVersion) {
  check_rows({
      {"*", "1.0.0-beta", false},
      {"1.0", "1.0.1-beta", false},
      {">=1.0.0", "1.1.0-alpha", false},
      {"<2.0.0", "2.0.0-alpha", false},
      {"^1.2.3-alpha", "1.2.3-beta", true},
      {"^1.2.3-alpha", "1.2.3", true},
      {"^1.2.3-alpha", "1.3.0", true},
      {"^1.2.3-alpha", "1.2.4-alpha", false},
      {"^1.2.3-alpha.2", "1.2.3-alpha.1", false},
      {">=1.0.0-alpha", "1.0.0-alpha.1", true},
      {">=1.0.0-alpha", "1.0.1-alpha", false},
      {"=1.0.0-alpha", "1.0.0-alpha", true},
      {"=1.0.0-alpha", "1.0.0-alpha.1", false},
      {"~1.2.3-beta", "1.2.3-beta.2", true},
      {">1.2.3-alpha.3", "1.2.3-alpha.7", true},
      {">=1.2.3-alpha, <1.2.3", "1.2.3-rc.1", true},
      {">=0.1.0-alpha, <0.1.0", "0.1.0-beta", true},
      {"^0.0.3-beta", "0.0.3-beta.2", true},
      {"^0.0.3-beta", "0.0.4-beta", false},
  });
}

// The refusals include a leading v, leading zeros, an empty pre-release or build, a tab, operators
// of other tools (||, ~>, ==, !=), a wildcard mixed with other comparators, an overlong number and
// trailing text.
TEST(CargoReq, RejectsMalformedRequirements) {
  for (const char* text : {"",
                           " ",
                           "v1.0",
                           "latest",
                           "1.0.0-",
                           "01.0",
                           "1.01",
                           ">= >= 1",
                           ">== 1",
                           "==1.0",
                           "~>1.0",
                           "1.*.3",
                           "*, 1.0",
                           "1.0, *",
                           "1.0,",
                           ",1.0",
                           "1.0 2.0",
                           "1.0 || 2.0",
                           "1.2.*-beta",
                           ">=",
                           "1.0.0.0",
                           "1.0.0-01",
                           "^",
                           "x.1",
                           "\t1.0",
                           "1.0.0-alpha_1",
                           ">=*",
                           "1.",
                           "1.2.3+",
                           "18446744073709551616",
                           "^1.0 garbage",
                           ">=1.2.3, !=1.5.0"})
    EXPECT_FALSE(cargo::parse_req(text)) << '"' << text << '"';
}

// The loop appends 31 copies to the first comparator, giving exactly 32, which parse; a 33rd is
// refused.
TEST(CargoReq, AtMost32Comparators) {
  std::string text = ">=1";
  for (int i = 1; i < 32; ++i)
    text += ", >=1";
  EXPECT_TRUE(cargo::parse_req(text));
  EXPECT_FALSE(cargo::parse_req(text + ", >=1"));
}

// Unlike a requirement, a version needs all three numbers and accepts no operator, prefix or
// surrounding blank.
TEST(CargoVersion, IsStrictSemver) {
  EXPECT_TRUE(cargo::parse_version("1.0.219"));
  EXPECT_TRUE(cargo::parse_version("1.4.0+zstd.1.5.6"));
  EXPECT_TRUE(cargo::parse_version("0.0.0-alpha.1"));
  for (const char* text : {"v1.0.0", "1.0", " 1.0.0", "1.0.0 ", "^1.0.0", "1.0.0-01", ""})
    EXPECT_FALSE(cargo::parse_version(text)) << text;
}

} // namespace
} // namespace bramix::versioning
