#include "platform/versioning/npm.hpp"

#include <gtest/gtest.h>

namespace bramix::versioning {
namespace {

struct Row {
  const char* range;
  const char* version;
  bool satisfied;
};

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

TEST(NpmRange, XRanges) {
  check_rows({
      {"*", "0.0.0", true},          {"", "1.0.0", true},      {"x", "3.1.4", true},
      {"X", "3.1.4", true},          {"1.x", "1.0.0", true},   {"1.x", "1.99.0", true},
      {"1.x", "2.0.0", false},       {"1.x", "0.9.0", false},  {"1.2.x", "1.2.9", true},
      {"1.2.*", "1.3.0", false},     {"1", "1.5.0", true},     {"1", "2.0.0", false},
      {"1.2", "1.2.7", true},        {"1.2", "1.3.0", false},  {"1.*.3", "1.9.0", true},
      {">1", "2.0.0", true},         {">1", "1.9.9", false},   {">1.2", "1.3.0", true},
      {">1.2", "1.2.9", false},      {">=1.2", "1.2.0", true}, {"<1.2", "1.1.9", true},
      {"<1.2", "1.2.0", false},      {"<=1.2", "1.2.9", true}, {"<=1.2", "1.3.0", false},
      {"<=1", "1.9.9", true},        {"<=1", "2.0.0", false},  {"=1.2", "1.2.5", true},
      {"<*", "0.0.0", false},        {">*", "1.0.0", false},   {">=*", "1.0.0", true},
      {"1.2.x-beta", "1.2.1", true},
  });
}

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
      {"<2.0.0", "2.0.0-beta", false},
  });
}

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
  });
}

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
                           ">=1.0.0,<2.0.0"})
    EXPECT_FALSE(npm::parse_range(text)) << '"' << text << '"';
}

TEST(NpmRange, LargestSafeNumbersStillParse) {
  EXPECT_TRUE(npm::parse_range("9007199254740991.0.0"));
  EXPECT_TRUE(npm::parse_range("x.99999999999999999999999")); // the dropped part is not read
  EXPECT_TRUE(npm::parse_version("9007199254740991.0.0"));
  EXPECT_FALSE(npm::parse_version("9007199254740992.0.0"));
}

TEST(NpmVersion, AcceptsBlanksAndOneLeadingMark) {
  for (const char* text : {"1.2.3", " v1.2.3 ", "=1.2.3", "=v1.2.3", "v1.2.3-beta.1+b.2"})
    EXPECT_TRUE(npm::parse_version(text)) << text;
  for (const char* text :
       {"latest", "1.2", "01.2.3", "1.2.3-01", "^1.2.3", "vv1.2.3", "v 1.2.3", "1.2.3.4", ""})
    EXPECT_FALSE(npm::parse_version(text)) << text;
  auto v = npm::parse_version(" v1.2.3-beta.1 ");
  ASSERT_TRUE(v);
  EXPECT_EQ(semver::to_string(*v), "1.2.3-beta.1");
}

} // namespace
} // namespace bramix::versioning
