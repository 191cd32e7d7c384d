/*
 * Tests the PEP 440 version parser, its normalised spelling, its ordering, and specifier sets
 * matched through pep440::contains. Version tests parse texts and check normalized or compare.
 * Specifier tests go through check_rows, which compares contains with the expected result for each
 * row. Coverage includes spelling variants, refusals, Python's blanks, numbers beyond any fixed
 * width, and each operator: ordered comparisons, ~=, == and != with prefixes and locals, and ===.
 */
#include "platform/versioning/pep440.hpp"

#include <gtest/gtest.h>

namespace bramix::versioning {
namespace {

// Normalising lowers the case, drops leading zeros and a zero epoch, and maps alpha, c, pre,
// preview, rev and r to a, rc and post. It also fills a missing number with 0 and turns local
// separators into dots. A bare -N after a release becomes .postN, so 2024-01 reads as 2024.post1.
TEST(Pep440Version, NormalisesSpellingVariants) {
  struct Case {
    const char* text;
    const char* normal;
  } cases[] = {
      {"1.0", "1.0"},
      {"v1.0", "1.0"},
      {"V1.0", "1.0"},
      {"  1.0\t", "1.0"},
      {"01.02.003", "1.2.3"},
      {"2024.01.15", "2024.1.15"},
      {"1.0a", "1.0a0"},
      {"1.0.a1", "1.0a1"},
      {"1.0-a1", "1.0a1"},
      {"1.0_a_1", "1.0a1"},
      {"1.0alpha1", "1.0a1"},
      {"1.0beta2", "1.0b2"},
      {"1.0B2", "1.0b2"},
      {"1.0c1", "1.0rc1"},
      {"1.0pre1", "1.0rc1"},
      {"1.0preview1", "1.0rc1"},
      {"1.0RC1", "1.0rc1"},
      {"1.0-1", "1.0.post1"},
      {"1.0post", "1.0.post0"},
      {"1.0.post.1", "1.0.post1"},
      {"1.0-r4", "1.0.post4"},
      {"1.0rev4", "1.0.post4"},
      {"1.0-dev", "1.0.dev0"},
      {"1.0dev1", "1.0.dev1"},
      {"1.0a1-1", "1.0a1.post1"},
      {"1.0a-1", "1.0a1"},
      {"1!2.0", "1!2.0"},
      {"0!1.0", "1.0"},
      {"1.0+ubuntu-1", "1.0+ubuntu.1"},
      {"1.0+Ubuntu_1", "1.0+ubuntu.1"},
      {"1.0+001", "1.0+1"},
      {"1.0a1.post2.dev3+local.7", "1.0a1.post2.dev3+local.7"},
      {"2024-01", "2024.post1"},
      {"2.32.3", "2.32.3"},
  };
  for (const auto& c : cases) {
    auto v = pep440::parse_version(c.text);
    ASSERT_TRUE(v) << c.text;
    EXPECT_EQ(pep440::normalized(*v), c.normal) << c.text;
  }
}

// Refused inputs include empty or dangling separators, an empty local or epoch part, an inner
// blank, wildcards and operators, characters outside local segments, and repeated pre, post or dev
// parts. 2024-01-15 is refused even though 2024-01 parses.
TEST(Pep440Version, RejectsMalformedVersions) {
  for (const char* text : {"",
                           "latest",
                           "1.0-",
                           "1.0+",
                           "1.0+local..1",
                           "1.0+-x",
                           "1..0",
                           "1.0.",
                           ".1",
                           "a1",
                           "1.0 a1",
                           "1.0.*",
                           "1!",
                           "!1",
                           "^1.0",
                           "~=1.0",
                           "2024-01-15",
                           "1.0+loc@l",
                           "1.0a1a2",
                           "1.0.post1.post2",
                           "1.0dev1dev2",
                           "1.0_",
                           "v"})
    EXPECT_FALSE(pep440::parse_version(text)) << '"' << text << '"';
}

// Python's blanks: Unicode spaces and the ASCII separators U+001C..U+001F, not U+FEFF.
TEST(Pep440Version, TrimsWhatPythonCallsWhiteSpace) {
  for (const char* text : {"\u00a0"
                           "1.0\u00a0",
                           "\x1c"
                           "1.0\x1f",
                           "\u2028"
                           "1.0",
                           "1.0\u0085"})
    EXPECT_TRUE(pep440::parse_version(text)) << text;
  EXPECT_FALSE(pep440::parse_version("\ufeff"
                                     "1.0"));
  // Blanks may also surround specifiers and commas, but one inside an === operand or before .*
  // makes the set invalid.
  EXPECT_TRUE(pep440::parse_specifiers(">=\u00a0"
                                       "1.0\u3000,\u3000<2"));
  EXPECT_FALSE(pep440::parse_specifiers("===1.0\u00a0"
                                        "a"));
  EXPECT_FALSE(pep440::parse_specifiers("==1.0\u00a0.*"));
}

// Dev releases come before pre-releases, pre-releases before the release, and locals after the
// release but before post-releases. Within locals a numeric segment outranks a lettered one
// (1.0+abc.7 < 1.0+5), and the epoch outranks every release part.
TEST(Pep440Version, OrdersReleasesPreAndPostReleasesAndLocals) {
  const char* ascending[] = {
      "1.0.dev456",    "1.0a1",         "1.0a2.dev456", "1.0a12.dev456",
      "1.0a12",        "1.0b1.dev456",  "1.0b2",        "1.0b2.post345.dev456",
      "1.0b2.post345", "1.0rc1.dev456", "1.0rc1",       "1.0",
      "1.0+abc.5",     "1.0+abc.7",     "1.0+5",        "1.0.post456.dev34",
      "1.0.post456",   "1.0.15",        "1.1.dev1",     "2.0",
      "1!0.1",
  };
  // Each neighbouring pair is checked both ways, so a comparison that is not antisymmetric fails
  // here.
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    auto a = *pep440::parse_version(ascending[i]);
    auto b = *pep440::parse_version(ascending[i + 1]);
    EXPECT_LT(pep440::compare(a, b), 0) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_GT(pep440::compare(b, a), 0) << ascending[i + 1] << " > " << ascending[i];
  }
  // Trailing zero release parts do not count, and 1.0a is the same version as 1.0alpha0.
  EXPECT_EQ(pep440::compare(*pep440::parse_version("1.0"), *pep440::parse_version("1.0.0")), 0);
  EXPECT_EQ(pep440::compare(*pep440::parse_version("1.0a"), *pep440::parse_version("1.0alpha0")),
            0);
}

struct Row {
  const char* specifiers;
  const char* version;
  bool admitted;
};

// An ASSERT failure on either parse returns from check_rows, so the rows after a bad text are not
// run.
void check_rows(std::initializer_list<Row> rows) {
  for (const auto& r : rows) {
    auto set = pep440::parse_specifiers(r.specifiers);
    ASSERT_TRUE(set) << "specifiers \"" << r.specifiers << '"';
    auto version = pep440::parse_version(r.version);
    ASSERT_TRUE(version) << "version \"" << r.version << '"';
    EXPECT_EQ(pep440::contains(*set, *version), r.admitted)
        << '"' << r.specifiers << "\" with " << r.version;
  }
}

// Python reads version numbers of any size.
TEST(Pep440Version, NumbersHaveNoSizeLimit) {
  // The normal form drops the leading zero of the post number but keeps every digit of the long
  // numbers.
  auto big = pep440::parse_version("1.99999999999999999999.post018446744073709551616");
  ASSERT_TRUE(big);
  EXPECT_EQ(pep440::normalized(*big), "1.99999999999999999999.post18446744073709551616");
  auto a = *pep440::parse_version("1.18446744073709551616");
  auto b = *pep440::parse_version("1.18446744073709551615");
  auto c = *pep440::parse_version("1.100000000000000000000");
  // Comparison goes by numeric value, not by text: ...616 beats ...615, and the 21-digit number
  // beats both.
  EXPECT_GT(pep440::compare(a, b), 0);
  EXPECT_LT(pep440::compare(a, c), 0);
  EXPECT_EQ(pep440::compare(*pep440::parse_version("99999999999999999999!1"),
                            *pep440::parse_version("99999999999999999999!1.0")),
            0);
  check_rows({
      {">=1.18446744073709551615", "1.18446744073709551616", true},
      {"==1.18446744073709551616.*", "1.18446744073709551616.3", true},
      {"~=1.18446744073709551616.0", "1.18446744073709551616.9", true},
      {"<1.18446744073709551616", "1.18446744073709551616rc1", false},
  });
}

// Commas separate specifiers, blanks around them are allowed, and empty entries are skipped. >=
// and <= ignore a local label, but a post-release of 2.0 is above <=2.0.
TEST(Pep440Specifiers, PluginExamplesAndOrderedComparisons) {
  check_rows({
      {">=2.0,<3", "2.32.3", true},
      {">=2.0,<3", "3.0.0", false},
      {">=2.0,<3", "1.9", false},
      {">= 2.0 , < 3", "2.5", true},
      {">=2.0,,<3,", "2.5", true},
      {">=1.0", "2.0b1", true},
      {"<=2.0", "2.0+local", true},
      {">=2.0", "2.0+local", true},
      {"<=2.0", "2.0.post1", false},
      {">=v1.0", "1.0", true},
      {">=1.0.POST1", "1.0.post1", true},
  });
}

// ~= uses the whole version as a lower bound and keeps every release part but the last fixed. So
// ~=1.4.2 admits 1.4.9 but not 1.5.0, ~=2.2.post3 admits 2.3 but not 3.0, and the epoch must
// match.
TEST(Pep440Specifiers, CompatibleRelease) {
  check_rows({
      {"~=1.4.2", "1.4.2", true},
      {"~=1.4.2", "1.4.9", true},
      {"~=1.4.2", "1.5.0", false},
      {"~=1.4.2", "1.4.1", false},
      {"~=1.4", "1.9", true},
      {"~=1.4", "2.0", false},
      {"~=2.2.post3", "2.2.post3", true},
      {"~=2.2.post3", "2.3", true},
      {"~=2.2.post3", "3.0", false},
      {"~=1.4.5a4", "1.4.5", true},
      {"~=1.4.5a4", "1.4.5a3", false},
      {"~=1.4.5a4", "1.5.0", false},
      {"~=1.4.2", "1.4.3+local", true},
      {"~=1!1.4", "1!1.5", true},
      {"~=1!1.4", "1.5", false},
  });
}

// A .* prefix compares release parts padded with zeros and ignores pre, post and local parts, so
// ==1.0.0.* admits 1.0 while ==1.1.* rejects 1.10. Plain == ignores the version's local label only
// when the specifier has none, and === compares the text exactly.
TEST(Pep440Specifiers, EqualityPrefixesAndLocalVersions) {
  check_rows({
      {"==1.*", "1.9.3", true},
      {"==1.*", "2.0", false},
      {"==1.*", "1.0a1", true},
      {"==1.1.*", "1.1.post1", true},
      {"==1.1.*", "1.1a1", true},
      {"==1.1.*", "1.10", false},
      {"==1.0.0.*", "1.0", true},
      {"==1.1.*", "1.1+local", true},
      {"!=1.1.*", "1.2", true},
      {"!=1.1.*", "1.1.5", false},
      {"==1.0", "1.0.0", true},
      {"==1.0", "1.0+local", true},
      {"==1.0", "1.0.post1", false},
      {"==1.0+local", "1.0+local", true},
      {"==1.0+local", "1.0", false},
      {"==1.0+local", "1.0+other", false},
      {"!=1.0", "1.0+x", false},
      {"!=1.0", "1.0.1", true},
      {"==1!1.*", "1!1.2", true},
      {"==1!1.*", "1.2", false},
      {"==V1.0", "1.0", true},
      {"===1.0", "1.0", true},
      {"===1.0", "1.0.0", false},
      {"===foobar", "1.0", false},
      // A bare "===" is a specifier, one that admits nothing.
      {"===", "1.0", false},
      {">=1.0, ===", "1.0", false},
  });
}

// <V refuses pre-releases of V itself. >V refuses V's post-releases and local versions unless V
// itself names a post-release. The epoch orders before anything else, so 1!0.5 passes >=1.0.
TEST(Pep440Specifiers, ExclusiveOrderingAndEpochs) {
  check_rows({
      {"<3.1", "3.1.dev0", false},
      {"<3.1", "3.1a1", false},
      {"<3.1", "3.0.dev0", true},
      {"<3.1", "3.0.post1", true},
      {"<3.1a2", "3.1a1", true},
      {"<3.1", "3.1+local", false},
      {">3.1", "3.1.post0", false},
      {">3.1", "3.2.post0", true},
      {">3.1", "3.1+local", false},
      {">3.1", "3.1.1", true},
      {">3.1.post1", "3.1.post2", true},
      {">3.1", "3.1a1", false},
      {">1.7", "1.7.1", true},
      {">=1.0", "1!0.5", true},
      {"<2", "1!1.0", false},
  });
}

// Refused inputs include a missing operator, npm or cargo operators, a missing operand,
// blank-separated specifiers, ~= with one release part, .* outside == and !=, a local label
// outside plain == and !=, and markers or brackets.
TEST(Pep440Specifiers, RejectsWhatIsNoSpecifierSet) {
  for (const char* text : {"",
                           " ",
                           ",",
                           "*",
                           "^2.0",
                           "~2.0",
                           "2.0",
                           ">=",
                           ">=1.0,<",
                           ">=1.0 <2.0",
                           "~=1",
                           ">=1.0.*",
                           "~=1.0.*",
                           "<1.0+local",
                           "~=1.0+local",
                           "==1.0+local.*",
                           "==1.*.*",
                           "=>1.0",
                           "=1.0",
                           ">=latest",
                           "==",
                           "=== a b",
                           ">=1.0;python_version<'3'",
                           "(>=1.0)"})
    EXPECT_FALSE(pep440::parse_specifiers(text)) << '"' << text << '"';
}

} // namespace
} // namespace bramix::versioning
