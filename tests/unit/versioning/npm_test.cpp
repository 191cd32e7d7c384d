/*
 * Table-driven tests of the npm range parser and satisfies check, which are expected to accept,
 * refuse and match as node-semver does. check_rows parses a range and a version for each row and
 * compares satisfies with the expected result. Other tests call parse_range or parse_version
 * alone, for texts that must be refused or that probe limits. Coverage runs from plain
 * comparators, intersections and unions through hyphen, X, tilde and caret ranges to pre-release
 * opt-in, text quirks, blanks, refusals and length limits.
 */
#include "platform/versioning/npm.hpp"

#include <gtest/gtest.h>

#include <string>

namespace bramix::versioning {
namespace {

struct Row {
  const char* range;
  const char* version;
  bool satisfied;
};

// satisfies takes the version first and the range second. An ASSERT failure on either parse
// returns from check_rows and skips the later rows.
void check_rows(std::initializer_list<Row> rows) {
  for (const auto& r : rows) {
    auto range = npm::parse_range(r.range);
    ASSERT_TRUE(range) << "range \"" << r.range << '"';
    auto version = npm::parse_version(r.version);
    ASSERT_TRUE(version) << "version \"" << r.version << '"';
    EXPECT_EQ(npm::satisfies(*version, *range), r.satisfied)
        << '"' << r.range << "\" with " << r.version;
  }
}

TEST(NpmRange, PluginExamples) {
  check_rows({{"^1.2.0", "1.9.3", true}, {"~1.2.0", "1.9.3", false}, {"*", "4.2.0", true}});
}

TEST(NpmRange, PrimitivesAndIntersections) {
  check_rows({
      {">1.2.3", "1.2.4", true},
      {">1.2.3", "1.2.3", false},
      {"<=1.2.3", "1.2.3", true},
      {"<=1.2.3", "1.2.4", false},
      {"=1.2.3", "1.2.3", true},
      {"1.2.3", "1.2.4", false},
      {"1.2.3", "1.2.3+build.7", true},
      {">=1.2.7 <1.3.0", "1.2.99", true},
      {">=1.2.7 <1.3.0", "1.2.6", false},
      {">=1.2.7 <1.3.0", "1.3.0", false},
      {"1.2.7 || >=1.2.9 <2.0.0", "1.2.7", true},
      {"1.2.7 || >=1.2.9 <2.0.0", "1.4.6", true},
      {"1.2.7 || >=1.2.9 <2.0.0", "1.2.8", false},
      {"1.2.7 || >=1.2.9 <2.0.0", "2.0.0", false},
  });
}

// Missing parts fill differently at each end. A partial lower bound gets zeros, so 1.2 becomes
// 1.2.0. A partial upper bound becomes exclusive at the next step, so 2.3 admits 2.3.9 but not
// 2.4.0. A full upper bound is inclusive, so 2.3.4-beta as upper admits 2.3.4-alpha but not 2.3.4.
TEST(NpmRange, HyphenRanges) {
  check_rows({
      {"1.2.3 - 2.3.4", "1.2.3", true},
      {"1.2.3 - 2.3.4", "2.3.4", true},
      {"1.2.3 - 2.3.4", "2.3.5", false},
      {"1.2.3 - 2.3.4", "1.2.2", false},
      {"1.2 - 2.3.4", "1.2.0", true},
      {"1.2 - 2.3.4", "1.1.9", false},
      {"1.2.3 - 2.3", "2.3.9", true},
      {"1.2.3 - 2.3", "2.4.0", false},
      {"1.2.3 - 2", "2.9.9", true},
      {"1.2.3 - 2", "3.0.0", false},
      {"1.2.3 - *", "9.0.0", true},
      {"* - 2", "0.0.1", true},
      {"v1.2.3 - 2.3.4", "1.2.3", true},
      {"1.2.3 - 2.3.4-beta", "2.3.4-alpha", true},
      {"1.2.3 - 2.3.4-beta", "2.3.4", false},
  });
}

// An empty range behaves like *. Both <* and >* admit nothing, while >=* admits everything. A
// pre-release tag after a wildcard, as in 1.2.x-beta, still parses, and 1.2.1 satisfies it.
TEST(NpmRange, XRanges) {
  check_rows({
      {"*", "0.0.0", true},      {"", "1.0.0", true},       {"x", "3.1.4", true},
      {"X", "3.1.4", true},      {"1.x", "1.0.0", true},    {"1.x", "1.99.0", true},
      {"1.x", "2.0.0", false},   {"1.x", "0.9.0", false},   {"1.2.x", "1.2.9", true},
      {"1.2.*", "1.3.0", false}, {"1", "1.5.0", true},      {"1", "2.0.0", false},
      {"1.2", "1.2.7", true},    {"1.2", "1.3.0", false},   {">1", "2.0.0", true},
      {">1", "1.9.9", false},    {">1.2", "1.3.0", true},   {">1.2", "1.2.9", false},
      {">=1.2", "1.2.0", true},  {"<1.2", "1.1.9", true},   {"<1.2", "1.2.0", false},
      {"<=1.2", "1.2.9", true},  {"<=1.2", "1.3.0", false}, {"<=1", "1.9.9", true},
      {"<=1", "2.0.0", false},   {"=1.2", "1.2.5", true},   {"<*", "0.0.0", false},
      {">*", "1.0.0", false},    {">=*", "1.0.0", true},    {"1.2.x-beta", "1.2.1", true},
  });
}

// A number after a wildcard is ignored by carets, tildes and hyphen ranges (a bare X-range with
// one is refused, see the rejects below).
TEST(NpmRange, NumbersAfterAWildcardAreIgnoredOutsideBareXRanges) {
  check_rows({
      {"^1.x.3", "1.0.0", true},
      {"~1.x.3", "1.9.0", true},
      {"1.x.3 - 2", "1.0.0", true},
      {"2 - 1.x.3", "2.0.0", false},
      {"^1.x.99999999999999999999999", "1.5.0", true},
  });
}

// node-semver glues an operator to the version after it even through other marks ("^=", "~>="),
// drops the first "*" of a comparator that is no X-range, and removes every "+build" first.
TEST(NpmRange, NodeSemverTextQuirks) {
  check_rows({
      {"^= 4", "4.5.0", true},
      {"~>= 4.3.10", "4.3.11", true},
      {"~>= 4.3.10", "4.4.0", false},
      {"~= *", "1.0.0", true},
      {"^ = 1", "1.2.0", true},
      {">= =1", "1.0.0", true},
      {"1.2.3*", "1.2.3", true},
      {"1.2.*3", "1.2.3", true},
      {">=*1.2.3", "1.2.4", false},
      {">>=*1.2.3", "1.2.4", true},
      {">>=*1.2.3", "1.2.3", false},
      {"1+b", "1.9.0", true},
      {"0.1+build", "0.1.5", true},
      {"1+b - 2+c", "2.5.0", true},
      {"1.2.3 +b", "1.2.3", true},
      {"+1.2.3", "4.0.0", true},
      // The "v" of "-dev" is no mark of the next version: "=" goes with "1.0.0".
      {"1.2.3-dev =  2.0.0 || 3", "3.0.0", true},
      {"1.0.0-dev = 1.0.0", "1.0.0", false},
      {"*< 4.4.1", "4.4.0", true},
      {"*< 4.4.1", "4.4.1", false},
  });
}

// Build metadata is dropped after the blanks are collapsed, so where it stood between blanks it
// leaves two, and node-semver's trims take one blank each.
TEST(NpmRange, DroppedBuildMetadataLeavesItsBlanks) {
  check_rows({
      {">=+b 1.2.3", "1.2.3", true},
      {"^ +b 1", "1.5.0", true},
      {"1 - +b 2", "2.5.0", true},
      {"+x.y 1.1.1 - 3.0.4", "3.0.4", true},
      {"+x +y 0.0.0 - 2 || 1.2.3-beta", "1.2.3-beta", true},
  });
  // These spellings leave a dropped +build between or after blanks, and each is expected to be
  // refused.
  for (const char* text : {">= +b 1.2.3", "1 +b - 2", "~ +b +c 1", "1 - 2 +b +c"})
    EXPECT_FALSE(npm::parse_range(text)) << '"' << text << '"';
}

// Tilde keeps major.minor fixed when a minor is given, otherwise only the major: ~1.2.3 stops
// before 1.3.0 and ~1 before 2.0.0. ~> reads as ~. A pre-release lower bound opts in only other
// pre-releases of 1.2.3 itself.
TEST(NpmRange, TildeRanges) {
  check_rows({
      {"~1.2.3", "1.2.3", true},
      {"~1.2.3", "1.2.9", true},
      {"~1.2.3", "1.3.0", false},
      {"~1.2.3", "1.2.2", false},
      {"~1.2", "1.2.0", true},
      {"~1.2", "1.3.0", false},
      {"~1", "1.9.9", true},
      {"~1", "2.0.0", false},
      {"~0.2.3", "0.2.9", true},
      {"~0.2.3", "0.3.0", false},
      {"~0.2", "0.2.0", true},
      {"~0", "0.9.0", true},
      {"~0", "1.0.0", false},
      {"~>1.2", "1.2.5", true},
      {"~>1.2", "1.3.0", false},
      {"~ 1.2.3", "1.2.4", true},
      {"~1.2.3-beta.2", "1.2.3-beta.4", true},
      {"~1.2.3-beta.2", "1.2.3", true},
      {"~1.2.3-beta.2", "1.2.4-beta.2", false},
      {"~1.2.3-beta.2", "1.2.3-beta.1", false},
  });
}

// The leftmost nonzero part is held, so ^0.2.3 stops before 0.3.0 and ^0.0.3 admits 0.0.3 alone.
// An x counts as missing, so ^0.0.x behaves like ^0.0 and stops before 0.1.0.
TEST(NpmRange, CaretRangesWithZeroMajor) {
  check_rows({
      {"^1.2.3", "1.2.3", true},
      {"^1.2.3", "1.99.0", true},
      {"^1.2.3", "2.0.0", false},
      {"^1.2.3", "1.2.2", false},
      {"^0.2.3", "0.2.9", true},
      {"^0.2.3", "0.3.0", false},
      {"^0.0.3", "0.0.3", true},
      {"^0.0.3", "0.0.4", false},
      {"^0.0", "0.0.9", true},
      {"^0.0", "0.1.0", false},
      {"^0.0.x", "0.0.5", true},
      {"^0.0.x", "0.1.0", false},
      {"^0.x", "0.9.0", true},
      {"^0.x", "1.0.0", false},
      {"^0", "0.5.0", true},
      {"^1.x", "1.5.0", true},
      {"^1.x", "2.0.0", false},
      {"^1.2.x", "1.9.0", true},
      {"^1.2.x", "1.1.0", false},
      {"^0.1", "0.1.9", true},
      {"^0.1", "0.2.0", false},
      {"^*", "5.0.0", true},
      {"^ 1.2", "1.5.0", true},
      {"^v1.2.3", "1.3.0", true},
      {"^1.2.3-beta.2", "1.2.3-beta.4", true},
      {"^1.2.3-beta.2", "1.2.4-beta.2", false},
      {"^1.2.3-beta.2", "1.5.0", true},
      {"^0.0.3-beta", "0.0.3-pr.2", true},
      {"^0.0.3-beta", "0.0.4", false},
      {"^0.0.0", "0.0.0", true},
      {"^0.0.0", "0.0.1", false},
      {"~0.0.1", "0.0.9", true},
      {"~0.0.1", "0.1.0", false},
  });
}

TEST(NpmRange, PreReleasesNeedAComparatorOnTheSameVersion) {
  check_rows({
      {">1.2.3-alpha.3", "1.2.3-alpha.7", true},
      {">1.2.3-alpha.3", "3.4.5-alpha.9", false},
      {">1.2.3-alpha.3", "3.4.5", true},
      {"*", "1.0.0-beta", false},
      {"", "1.0.0-beta", false},
      {"1.x", "1.5.0-rc.1", false},
      {"^1.0.0", "2.0.0-alpha", false},
      {"^1.0.0", "1.5.0-alpha", false},
      {"1.2.3-beta || 2.x", "1.2.3-beta", true},
      {">=1.0.0-rc.1 <2.0.0", "1.0.0-rc.2", true},
      // One match-all alternative turns the whole range into "*", opt-ins included.
      {"* || 1.2.3-beta", "1.2.3-beta", false},
      {">=0.0.0+b || 1.2.3-beta", "1.2.3-beta", false},
      {">=v0.0.0 || 1.2.3-beta", "1.2.3-beta", true},
      {"<2.0.0", "2.0.0-beta", false},
  });
}

// Blanks around operators and versions are allowed, and || needs none around it. A trailing ||
// adds a match-all alternative, and Unicode spaces count as blanks.
TEST(NpmRange, BlanksAndPrefixes) {
  check_rows({
      {"  >=  1.2.3   <2  ", "1.5.0", true},
      {">= 1.2.3", "1.2.3", true},
      {"1.2.3||2.0.0", "2.0.0", true},
      {"1.2.3 ||2.0.0", "1.2.3", true},
      {"v1.2.3", "1.2.3", true},
      {"=v1.2.3", "1.2.3", true},
      {"\t^1.2.0\n", "1.3.0", true},
      {"1.x ||", "7.0.0", true},
      {"= 1.2.3", "1.2.3", true},
      {"~ >1.2", "1.2.5", true},
      {"1\u3000||\u2003"
       "2",
       "2.5.0", true},
      {">=\u00a0"
       "1.2.3 <2",
       "1.2.3", true},
  });
}

// Refused inputs include tags, workspace and alias specifiers, URLs, paths and repositories,
// malformed numbers and pre-releases, and dangling or doubled operators. Also refused are hyphens
// with a missing or third side, a single |, comma separators and a number above JavaScript's
// largest safe integer.
TEST(NpmRange, RejectsWhatNodeSemverRejects) {
  for (const char* text : {"latest",
                           "next",
                           "workspace:^1.0.0",
                           "workspace:*",
                           "npm:other@1",
                           "https://example.com/pkg.tgz",
                           "git+ssh://git@github.com/a/b.git",
                           "file:../pkg",
                           "github:user/repo",
                           "user/repo",
                           "1.2.3.4",
                           "01.2.3",
                           "1.02",
                           "1.2.3-01",
                           "1.2.3a",
                           ">",
                           ">=",
                           "~",
                           "^",
                           "1.2.3 -",
                           "- 1.2.3",
                           "1.2.3 - 2.3.4 - 5",
                           ">=1.2.3 <",
                           "=>1.2.3",
                           "==1.2.3",
                           "vv1.2.3",
                           "1.2.3 | 2",
                           "~1.2.3 garbage",
                           "^1.2.3-",
                           "1.x-beta",
                           "*-beta",
                           "> = 1.2.3",
                           "9007199254740992.0.0",
                           "^9007199254740991",
                           "1.2.3+",
                           ">=1.0.0,<2.0.0",
                           "1.x.3",
                           "1.*.3",
                           "x.1",
                           "*.1.2",
                           ">1.x.3",
                           "x.99999999999999999999999",
                           ">== 1",
                           "v= 1",
                           "^== 1",
                           "~^1",
                           "^ ~ 1",
                           "1.2.3**",
                           "1.2.3+*",
                           "1+",
                           "1.2.3+b.3+",
                           "1-beta+b",
                           "1.2.3-+b"})
    EXPECT_FALSE(npm::parse_range(text)) << '"' << text << '"';
}

TEST(NpmRange, LargestSafeNumbersStillParse) {
  // 9007199254740991 is JavaScript's largest safe integer and still parses as a major number;
  // parse_version below refuses one more.
  EXPECT_TRUE(npm::parse_range("9007199254740991.0.0"));
  // Each comparator's version text (a "v", numbers, pre-release) holds at most 256 characters;
  // build metadata does not count.
  const std::string pre250(250, 'a');
  // 1.2.3- plus 250 letters is exactly 256 characters and parses. One more letter, or a leading v,
  // makes 257 characters, which is refused.
  EXPECT_TRUE(npm::parse_range(">=1.2.3-" + pre250));
  EXPECT_FALSE(npm::parse_range(">=1.2.3-a" + pre250));
  EXPECT_FALSE(npm::parse_range(">=v1.2.3-" + pre250));
  // The operator does not count: ^ ahead of the same 256-character text still parses, while ~
  // ahead of 257 characters does not.
  EXPECT_TRUE(npm::parse_range("^1.2.3-" + pre250));
  EXPECT_FALSE(npm::parse_range("~1.2.3-a" + pre250));
  EXPECT_TRUE(npm::parse_range("1.2.3-" + pre250 + "+" + std::string(60, 'b')));
  EXPECT_TRUE(npm::parse_version("9007199254740991.0.0"));
  EXPECT_FALSE(npm::parse_version("9007199254740992.0.0"));
}

TEST(NpmVersion, AcceptsBlanksAndOneLeadingV) {
  for (const char* text : {"1.2.3", " v1.2.3 ", "\t1.2.3\n", "v1.2.3-beta.1+b.2"})
    EXPECT_TRUE(npm::parse_version(text)) << text;
  // Only ranges take "="; a version takes a "v" alone.
  for (const char* text : {"latest", "1.2", "01.2.3", "1.2.3-01", "^1.2.3", "vv1.2.3", "v 1.2.3",
                           "1.2.3.4", "", "=1.2.3", "=v1.2.3", "V1.2.3"})
    EXPECT_FALSE(npm::parse_version(text)) << text;
  // JavaScript's blanks: Unicode spaces and U+FEFF, not the ASCII separators U+001C..U+001F.
  EXPECT_TRUE(npm::parse_version("\u00a01.2.3\u3000"));
  EXPECT_TRUE(npm::parse_version("\ufeff1.2.3"));
  EXPECT_FALSE(npm::parse_version("\x1c"
                                  "1.2.3"));
  EXPECT_FALSE(npm::parse_version("1.2.3\u200b")); // a zero-width space is no blank
  // to_string gives the bare version: the blanks and the leading v are gone, and the pre-release
  // is kept.
  auto v = npm::parse_version(" v1.2.3-beta.1 ");
  ASSERT_TRUE(v);
  EXPECT_EQ(semver::to_string(*v), "1.2.3-beta.1");
}

} // namespace
} // namespace bramix::versioning
