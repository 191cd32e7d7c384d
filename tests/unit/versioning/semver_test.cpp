/*
 * Checks semver::parse against the strict Semantic Versioning grammar and semver::to_string as its
 * exact inverse. It also checks that semver::compare, operator< and operator== order versions by
 * precedence. The parsed major, minor and patch are 64-bit numbers. Pre-release and build metadata
 * are held as lists of dot-separated identifier strings, so an accepted text must print back
 * unchanged.
 */
#include "platform/versioning/semver.hpp"

#include <gtest/gtest.h>

namespace bramix::versioning {
namespace {

// Rows cover hyphens inside and as whole identifiers, and leading zeros allowed in alphanumeric
// pre-release identifiers ("0a", "00a") and in build identifiers ("001"). The largest major that
// fits, UINT64_MAX, is included.
TEST(Semver, ParsesTheStandardsGrammar) {
  struct Case {
    const char* text;
    std::uint64_t major, minor, patch;
    std::vector<std::string> pre, build;
  } cases[] = {
      {"0.0.0", 0, 0, 0, {}, {}},
      {"1.2.3", 1, 2, 3, {}, {}},
      {"1.0.0-alpha", 1, 0, 0, {"alpha"}, {}},
      {"1.0.0-0.3.7", 1, 0, 0, {"0", "3", "7"}, {}},
      {"1.0.0-x.7.z.92", 1, 0, 0, {"x", "7", "z", "92"}, {}},
      {"1.0.0-x-y-z.--", 1, 0, 0, {"x-y-z", "--"}, {}},
      {"1.0.0-0a.00a", 1, 0, 0, {"0a", "00a"}, {}},
      {"1.0.0-alpha+001", 1, 0, 0, {"alpha"}, {"001"}},
      {"1.0.0+20130313144700", 1, 0, 0, {}, {"20130313144700"}},
      {"1.0.0-beta+exp.sha.5114f85", 1, 0, 0, {"beta"}, {"exp", "sha", "5114f85"}},
      {"1.0.0+21AF26D3----117B344092BD", 1, 0, 0, {}, {"21AF26D3----117B344092BD"}},
      {"18446744073709551615.0.0", UINT64_MAX, 0, 0, {}, {}},
  };
  for (const auto& c : cases) {
    auto v = semver::parse(c.text);
    ASSERT_TRUE(v) << c.text;
    EXPECT_EQ(v->major, c.major) << c.text;
    EXPECT_EQ(v->minor, c.minor) << c.text;
    EXPECT_EQ(v->patch, c.patch) << c.text;
    EXPECT_EQ(v->pre, c.pre) << c.text;
    EXPECT_EQ(v->build, c.build) << c.text;
    // Printing must reproduce the input exactly, so parsing normalizes nothing.
    EXPECT_EQ(semver::to_string(*v), c.text);
  }
}

// Rejected: other than three core numbers, and leading zeros in core numbers or in numeric
// pre-release identifiers ("01"). Prefixes such as "v", "=" or "^" fail, as do surrounding
// whitespace or a trailing newline, and empty identifiers or separators. So do characters outside
// letters, digits and "-", a second "+", wildcards, and a major one past UINT64_MAX.
TEST(Semver, RejectsEverythingOutsideTheGrammar) {
  for (const char* text : {"",
                           "1",
                           "1.2",
                           "1.2.3.4",
                           "01.2.3",
                           "1.02.3",
                           "1.2.03",
                           "v1.2.3",
                           "=1.2.3",
                           " 1.2.3",
                           "1.2.3 ",
                           "^1.2.3",
                           "1.2.3-",
                           "1.2.3+",
                           "1.2.3-+",
                           "1.2.3-01",
                           "1.2.3-alpha..1",
                           "1.2.3-alpha_1",
                           "1.2.3+build..1",
                           "1.2.3+b+c",
                           "-1.2.3",
                           "1.-2.3",
                           "1..3",
                           "18446744073709551616.0.0",
                           "1.2.3-beta.",
                           "1.2.x",
                           "1.2.3\n"})
    EXPECT_FALSE(semver::parse(text)) << '"' << text << '"';
}

// Core numbers compare numerically, a pre-release sorts below its release, and numeric identifiers
// sort below alphanumeric ones. A shorter identifier list sorts below a longer one with the same
// prefix.
TEST(Semver, OrdersByPrecedence) {
  // Each row sorts strictly before the next one.
  const char* ascending[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta",
                             "1.0.0-beta",  "1.0.0-beta.2",  "1.0.0-beta.11",
                             "1.0.0-rc.1",  "1.0.0",         "1.0.1",
                             "1.1.0",       "2.0.0",         "2.1.0",
                             "2.1.1",       "10.0.0"};
  // Only neighbours are compared, both ways and through operator<; transitivity covers the
  // remaining pairs.
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    // Dereferenced unchecked because every string in the list is valid.
    auto a = *semver::parse(ascending[i]);
    auto b = *semver::parse(ascending[i + 1]);
    EXPECT_LT(semver::compare(a, b), 0) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_GT(semver::compare(b, a), 0) << ascending[i + 1] << " > " << ascending[i];
    EXPECT_TRUE(a < b);
  }
}

TEST(Semver, PrecedenceIgnoresBuildAndComparesBigNumericIdentifiersExactly) {
  EXPECT_EQ(semver::compare(*semver::parse("1.0.0+a"), *semver::parse("1.0.0+b")), 0);
  // operator== follows precedence, so build metadata is ignored here too.
  EXPECT_TRUE(*semver::parse("1.0.0+a") == *semver::parse("1.0.0"));
  // The 20-digit identifier does not fit in 64 bits yet must rank above 9, so numeric identifiers
  // cannot be compared by converting them to a fixed-width integer.
  EXPECT_GT(
      semver::compare(*semver::parse("1.0.0-99999999999999999999"), *semver::parse("1.0.0-9")), 0);
  // Numeric identifiers rank below alphanumeric ones however many digits they have.
  EXPECT_LT(semver::compare(*semver::parse("1.0.0-999"), *semver::parse("1.0.0-a")), 0);
  // Alphanumeric identifiers compare in ASCII order, where uppercase "B" comes before lowercase
  // "a".
  EXPECT_LT(semver::compare(*semver::parse("1.0.0-B"), *semver::parse("1.0.0-a")), 0);
}

} // namespace
} // namespace bramix::versioning
