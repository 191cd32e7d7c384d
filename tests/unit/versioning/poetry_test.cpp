/*
 * Checks poetry::parse_constraint and poetry::allows against a table of constraint and version
 * pairs, the rejection of malformed constraint text, and the upper bounds from poetry::caret_upper
 * and poetry::tilde_upper. Versions come from pep440::parse_version, so epochs, pre-releases, post
 * and local segments follow PEP 440. Bounds are checked as text from pep440::normalized.
 */
#include "platform/versioning/poetry.hpp"

#include <gtest/gtest.h>

namespace bramix::versioning {
namespace {

// Bare versions mean equality with zero padding, so "2.32" admits "2.32.0" but "2.32.0" rejects
// "2.32.3". A caret over only zeros, as in "^0.0", still admits the next patch release.
TEST(PoetryConstraint, AdmitsByPoetrysMeaning) {
  struct Case {
    const char* constraint;
    const char* version;
    bool allowed;
  } cases[] = {
      // Caret: the first non-zero number is the breaking one.
      {"^2.0", "2.32.3", true},
      {"^2.0", "3.0.0", false},
      {"^2.0", "1.9", false},
      {"^1.2.3", "1.2.3", true},
      {"^1.2.3", "1.2.2", false},
      {"^1.2.3", "1.99", true},
      {"^0.2.3", "0.2.9", true},
      {"^0.2.3", "0.3.0", false},
      {"^0.0.3", "0.0.3", true},
      {"^0.0.3", "0.0.4", false},
      {"^0.0", "0.0.9", true},
      {"^0.0", "0.1.0", false},
      {"^0", "0.9", true},
      {"^0", "1.0", false},
      {"^ 1.0", "1.5", true},
      {"^1.0", "2.0.0rc1", false}, // a pre-release of the excluded bound is excluded too
      {"^1.0b1", "1.0b2", true},
      {"^1!2.0", "1!2.5", true},
      {"^1!2.0", "2.5", false},
      // Tilde: the minor number, or the major one when it stands alone.
      {"~1.2.3", "1.2.9", true},
      {"~1.2.3", "1.3.0", false},
      {"~1.2", "1.2.0", true},
      {"~1.2", "1.3", false},
      {"~1", "1.9", true},
      {"~1", "2.0", false},
      {"~=1.2", "1.9", true}, // the PEP 440 compatible release
      {"~=1.2", "2.0", false},
      // Wildcards, bare versions and "*".
      {"1.2.*", "1.2.7", true},
      {"1.2.*", "1.3", false},
      {"1.2.x", "1.2.7", true},
      {"==1.*", "1.5", true},
      {"!=1.2.*", "1.2.1", false},
      {"!=1.2.*", "1.3", true},
      {"2.32.3", "2.32.3", true},
      {"2.32", "2.32.0", true},
      {"2.32.0", "2.32.3", false},
      {"=2.0", "2.0", true},
      {"<>2.0", "2.0", false},
      {"*", "2024.1", true},
      {"x", "0.1", true},
      {"v*.*", "3", true},
      // "and" with "," or blanks, "or" with "||" or "|".
      {">=1,<2", "1.5", true},
      {">=1,<2", "2.0", false},
      {">= 1.0, < 2", "1.5", true},
      {">=1 <2", "1.5", true},
      {">=1.0,", "1.5", true},
      {">=1,<2 || ^3", "3.4", true},
      {">=1,<2 || ^3", "2.5", false},
      {"^1|^3", "3.0", true},
      {"^1 | ^3", "2.0", false},
      {"*, <2", "1.0", true},
      {"==2.0.0", "2.0", true},
  };
  // ASSERT rather than EXPECT on parsing, because dereferencing an empty result below would be
  // undefined. The test stops at the first text that does not parse, naming it.
  for (const auto& c : cases) {
    auto constraint = poetry::parse_constraint(c.constraint);
    ASSERT_TRUE(constraint) << c.constraint;
    auto version = pep440::parse_version(c.version);
    ASSERT_TRUE(version) << c.version;
    EXPECT_EQ(poetry::allows(*constraint, *version), c.allowed)
        << c.constraint << " vs " << c.version;
  }
}

// Among the rejected forms, "~=1" fails because a compatible release needs at least two
// components. Wildcards after a caret or ">=" and hyphen ranges also fail. A trailing comma is
// accepted elsewhere, but an empty item followed by text is not.
TEST(PoetryConstraint, RejectsMalformedText) {
  for (const char* text :
       {"", "  ", "^", "~", ">=", "^1.2.*", "^latest", "latest", ">=1 ||", "|| ^1", "^1 ||| ^2",
        "===1.0", "!1.0", "~=1", "1.0 - 2.0", ">=1.*", "^1.0,,foo", "v"})
    EXPECT_FALSE(poetry::parse_constraint(text)) << '"' << text << '"';
}

// caret_upper raises the first non-zero component and drops the rest, or the last given one when
// all are zero: 1.2.3 gives 2, 0.0.3 gives 0.0.4, 0.0 gives 0.1. tilde_upper raises the second
// component, or the first when there is only one: 1.2.3 gives 1.3, 0 gives 1.
TEST(PoetryConstraint, UpperBounds) {
  struct Case {
    const char* version;
    const char* caret;
    const char* tilde;
  } cases[] = {
      {"1.2.3", "2", "1.3"},
      {"0.2.3", "0.3", "0.3"},
      {"0.0.3", "0.0.4", "0.1"},
      {"0.0.3.4", "0.0.4", "0.1"},
      {"0.0", "0.1", "0.1"},
      {"0", "1", "1"},
      {"9.9", "10", "9.10"},
      {"1.99.0", "2", "1.100"},
      {"2.0rc1.post1+x", "3", "2.1"},
      {"3!0.1", "3!0.2", "3!0.2"},
      {"99999999999999999999", "100000000000000000000", "100000000000000000000"},
  };
  // 9.9 giving 9.10 shows components are raised as numbers, not text. Pre, post and local segments
  // are dropped from the bounds, while an epoch such as 3! is kept.
  for (const auto& c : cases) {
    auto version = pep440::parse_version(c.version);
    ASSERT_TRUE(version) << c.version;
    EXPECT_EQ(pep440::normalized(poetry::caret_upper(*version)), c.caret) << c.version;
    // The last row's 20-digit major exceeds 64 bits, so raising it must carry through the digits
    // rather than add in a fixed-width integer.
    EXPECT_EQ(pep440::normalized(poetry::tilde_upper(*version)), c.tilde) << c.version;
  }
}

} // namespace
} // namespace bramix::versioning
