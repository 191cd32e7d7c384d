/*
 * Table-driven checks of three string helpers from the report analysis: pulling a version core out
 * of a requirement string, classifying the change between two version strings, and folding an
 * ecosystem name into a lookup key. Each table pairs an input with its exact expected result, and
 * the streamed input labels any failing expectation.
 */
#include "report/analysis.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace bramix::report {
namespace {

// The scan starts at the first ASCII digit or lowercase v and does not stop at hyphens. So "dev"
// yields "v", and "service-v2" yields "vice-v2" because the v inside the word starts the run.
TEST(VersionCore, PicksTheFirstRunFromVOrDigit) {
  struct Case {
    const char* text;
    std::optional<std::string> core;
  };
  const Case cases[] = {
      {"^1.2.3", "1.2.3"},
      {">=1.0, <2.0", "1.0"},
      {"~> 2", "2"},
      {"v2.0.0-beta.1+build.5", "v2.0.0-beta.1+build.5"},
      {"1.2.3 || 2.0", "1.2.3"},
      {"dev", "v"},
      {"latest", std::nullopt},
      {"stable", std::nullopt},
      {"*", std::nullopt},
      {"", std::nullopt},
      {"V1.2", "1.2"},     // a capital V starts no core
      {"\xd9\xa3.1", "1"}, // an Arabic-Indic digit is no digit
      {"==3.1.4; python_version<'3.8'", "3.1.4"},
      {"release-1.0", "1.0"},
      {"service-v2", "vice-v2"},
      {"caf\xc3\xa9 1.0", "1.0"}, // a non-ASCII letter ends no scan
  };
  for (const Case& c : cases)
    EXPECT_EQ(extract_version_core(c.text), c.core) << c.text;
}

// Only full numeric x.y.z cores are compared. Build metadata is ignored, while a partial core, a
// leading zero, a prerelease or equal versions give version-change. A downgrade such as 2.5.0 to
// 1.9.0 still reads as feature.
TEST(ChangeClass, ComparesStrictVersionCores) {
  struct Case {
    const char* current;
    const char* target;
    const char* change;
  };
  const Case cases[] = {
      {"^1.2.3", "2.0.0", "breaking"},
      {"1.2.3", "1.3.0", "feature"},
      {"~1.2.3", "1.2.4", "bugfix"},
      {"^1.2", "1.3.0", "version-change"},
      {"v1.2.3", "1.2.3", "version-change"},
      {"vv1.0.0", "2.0.0", "breaking"},
      {"latest", "1.0.0", "unknown"},
      {"main", "v4", "unknown"},
      {"2.5.0", "1.9.0", "feature"},
      {"01.2.3", "1.2.4", "version-change"},
      {"1.0.0-alpha", "1.0.0", "version-change"},
      {"1.0.0", "1.0.0", "version-change"},
      {"1.2.3", "*", "unknown"},
      {"1.2.3+build.1", "1.2.4+build.0", "bugfix"},
      {"18446744073709551615.0.0", "18446744073709551616.0.0", "version-change"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(classify_semver_change(c.current, c.target), c.change)
        << c.current << " -> " << c.target;
}

// Only A to Z are lowered: trailing spaces and non-ASCII bytes pass through unchanged.
TEST(EcosystemKey, FoldsAsciiCapitalsOnly) {
  EXPECT_EQ(ecosystem_key("CaRgO"), "cargo");
  EXPECT_EQ(ecosystem_key("Cargo "), "cargo ");
  EXPECT_EQ(ecosystem_key("\xc3\x89NPM"), "\xc3\x89npm");
  EXPECT_EQ(ecosystem_key("GitHub-Actions"), "github-actions");
}

} // namespace
} // namespace bramix::report
