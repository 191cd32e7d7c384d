#include "plugins/npm/rewrite.hpp"

#include <gtest/gtest.h>

namespace bramix::plugins::npm {
namespace {

struct EntryTextCase {
  const char* old_text;
  bool preserve_range;
  const char* expected; // nullptr: the entry stays as written
};

class NpmNewEntryText : public ::testing::TestWithParam<EntryTextCase> {};

TEST_P(NpmNewEntryText, KeepsTheRangeOperatorWhenTheResultAdmitsLatest) {
  auto text = new_entry_text("pkg", GetParam().old_text, "4.2.0", GetParam().preserve_range);
  if (GetParam().expected)
    EXPECT_EQ(text.value_or("<stays>"), GetParam().expected) << GetParam().old_text;
  else
    EXPECT_FALSE(text) << GetParam().old_text << " became " << *text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NpmNewEntryText,
    ::testing::Values(
        EntryTextCase{"^1.2.0", true, "^4.2.0"}, EntryTextCase{"~1.2.0", true, "~4.2.0"},
        EntryTextCase{">=1.0.0 <2.0.0", true, ">=4.2.0"}, EntryTextCase{"1.2.3", true, "4.2.0"},
        EntryTextCase{"=1.0.0", true, "=4.2.0"}, EntryTextCase{"<=5", true, "<=4.2.0"},
        EntryTextCase{"v1.0.0", true, "v4.2.0"},
        // The operator kept would shut latest out: the bare version instead.
        EntryTextCase{"<2.0.0", true, "4.2.0"}, EntryTextCase{">1.0.0", true, "4.2.0"},
        EntryTextCase{"<1.0.0 || >=3", true, "4.2.0"},
        // An empty text has no operator: the bare version. A dist-tag stays as written.
        EntryTextCase{"", true, "4.2.0"}, EntryTextCase{"latest", true, nullptr},
        EntryTextCase{"next", false, nullptr}, EntryTextCase{"npm:x@canary", true, nullptr},
        // An alias keeps "npm:{package}@" and rewrites its range alone.
        EntryTextCase{"npm:string-width@^1.0.0", true, "npm:string-width@^4.2.0"},
        EntryTextCase{"npm:@s/p@~1.0.0", true, "npm:@s/p@~4.2.0"},
        EntryTextCase{"npm:@s/p", true, "npm:@s/p@4.2.0"},
        EntryTextCase{"npm:x@<2", true, "npm:x@4.2.0"},
        EntryTextCase{"npm:x@^1.0.0", false, "npm:x@4.2.0"},
        // No registry version: left as written.
        EntryTextCase{"workspace:^1.0.0", true, nullptr},
        EntryTextCase{"workspace:*", true, nullptr}, EntryTextCase{"file:../lib", true, nullptr},
        EntryTextCase{"github:o/r#c695796", true, nullptr},
        EntryTextCase{"workspace:^1.0.0", false, nullptr}, EntryTextCase{"^1.2.0", false, "4.2.0"},
        EntryTextCase{"<2.0.0", false, "4.2.0"}));

struct XRangeCase {
  const char* old_text;
  const char* latest;
  const char* expected;
};

class NpmXRange : public ::testing::TestWithParam<XRangeCase> {};

// An X-range keeps its form: a pin would shut out the next patch or minor release.
TEST_P(NpmXRange, KeepsItsFormWithThePreservedRange) {
  const auto& c = GetParam();
  EXPECT_EQ(new_entry_text("pkg", c.old_text, c.latest, true).value_or("<stays>"), c.expected)
      << c.old_text;
  // Without the preserved range it is pinned like any other.
  EXPECT_EQ(new_entry_text("pkg", c.old_text, c.latest, false).value_or("<stays>"), c.latest)
      << c.old_text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NpmXRange,
    ::testing::Values(
        XRangeCase{"8", "10.17.0", "10"}, XRangeCase{"1.2", "10.17.0", "10.17"},
        XRangeCase{"8.x", "10.17.0", "10.x"}, XRangeCase{"8.*", "10.17.0", "10.*"},
        XRangeCase{"1.2.x", "10.17.0", "10.17.x"}, XRangeCase{"1.x.x", "10.17.0", "10.x.x"},
        XRangeCase{"1.2.X", "10.17.0", "10.17.X"}, XRangeCase{"0.1", "0.3.1", "0.3"},
        // Not X-ranges: a whole version, an operator, more than three parts, a pre-release tail.
        XRangeCase{"1.2.3", "10.17.0", "10.17.0"}, XRangeCase{"^8.x", "10.17.0", "^10.17.0"},
        XRangeCase{"=8.x", "10.17.0", "=10.17.0"}, XRangeCase{"1.2.3.4", "10.17.0", "10.17.0"},
        XRangeCase{"8.x-beta", "10.17.0", "10.17.0"},
        XRangeCase{"8.x || 9.x", "10.17.0", "10.17.0"},
        // A newest pre-release lies outside "10.x": the bare version instead.
        XRangeCase{"8.x", "10.0.0-rc.1", "10.0.0-rc.1"}));

TEST(NpmXRange, AnAliasKeepsItsFormAndALoneWildcardComesBackAsItWas) {
  EXPECT_EQ(new_entry_text("pkg", "npm:other@7.x", "10.17.0", true), "npm:other@10.x");
  // "*", "x" and "x.x" admit every release and so are never candidates; should one be rewritten
  // all the same, it keeps no number and stays as written.
  for (const char* wildcard : {"*", "x", "X", "x.x", "*.*.*"})
    EXPECT_EQ(x_range_text(wildcard, "10.17.0"), wildcard);
  EXPECT_EQ(new_entry_text("pkg", "x", "10.17.0", true), "x");
  // A pre-release that no wildcard admits is written bare, the wildcard not glued to it.
  for (const char* wildcard : {"*", "x", "8.x", "1.2"})
    EXPECT_EQ(new_entry_text("pkg", wildcard, "11.0.0-rc.1", true), "11.0.0-rc.1") << wildcard;
  EXPECT_EQ(x_range_text("8.x", "not-a-version"), std::nullopt);
  EXPECT_EQ(x_range_text("", "10.17.0"), std::nullopt);
  EXPECT_EQ(x_range_text("8.", "10.17.0"), std::nullopt);
  EXPECT_EQ(x_range_text("8.xx", "10.17.0"), std::nullopt);
}

Dependency candidate(std::string name, std::string current, std::string latest,
                     DependencyKind kind = DependencyKind::Normal) {
  auto d = listed_dependency(std::move(name), std::move(current), kind);
  d.latest = std::move(latest);
  return d;
}

TEST(NpmRewriteManifest, KeepsMemberOrderAndRewritesOnlyTheChosenEntryOfItsSection) {
  const char* manifest =
      R"({"name":"app","exports":{"import":"./a.mjs","require":"./a.cjs","default":"./a.js"},
"devDependencies":{"zeta":"^1.0.0","alpha":"~1.0.0"},
"dependencies":{"zeta":"^1.0.0","@scope/pkg":"1.0.0","obj":{"version":"1"}},
"optionalDependencies":{"fsevents":"latest"}})";
  DependencyList chosen = {candidate("zeta", "^1.0.0", "2.0.0", DependencyKind::Dev),
                           candidate("@scope/pkg", "1.0.0", "1.1.0"),
                           // A dist-tag: chosen, yet left as written.
                           candidate("fsevents", "latest", "2.3.3", DependencyKind::Optional),
                           // Not in the manifest, or in no section: passed over.
                           candidate("missing", "^1", "2.0.0"),
                           candidate("obj", "1", "2.0.0", DependencyKind::Build)};
  auto text = rewrite_manifest(manifest, chosen, true);
  ASSERT_TRUE(text) << text.error().message();
  EXPECT_EQ(*text, R"({
  "name": "app",
  "exports": {
    "import": "./a.mjs",
    "require": "./a.cjs",
    "default": "./a.js"
  },
  "devDependencies": {
    "zeta": "^2.0.0",
    "alpha": "~1.0.0"
  },
  "dependencies": {
    "zeta": "^1.0.0",
    "@scope/pkg": "1.1.0",
    "obj": {
      "version": "1"
    }
  },
  "optionalDependencies": {
    "fsevents": "latest"
  }
}
)");
}

TEST(NpmRewriteManifest, WritesThePrettyFormOfEveryValue) {
  const char* manifest = "{\"a\":[],\"b\":{},\"c\":[1,true,null],\"d\":1.50,\"e\":1e3,"
                         "\"f\":12345678901234567890,\"g\":\"caf\xc3\xa9 / \\u00e9 \\\"q\\\" \\\\ "
                         "\\t\\u0001\",\"h\":\"x\",\"h\":\"y\"}";
  auto text = rewrite_manifest(manifest, {}, true);
  ASSERT_TRUE(text) << text.error().message();
  EXPECT_EQ(*text, "{\n"
                   "  \"a\": [],\n"
                   "  \"b\": {},\n"
                   "  \"c\": [\n"
                   "    1,\n"
                   "    true,\n"
                   "    null\n"
                   "  ],\n"
                   "  \"d\": 1.5,\n"
                   "  \"e\": 1000.0,\n"
                   "  \"f\": 12345678901234567890,\n"
                   "  \"g\": \"caf\xc3\xa9 / \xc3\xa9 \\\"q\\\" \\\\ \\t\\u0001\",\n"
                   "  \"h\": \"y\"\n"
                   "}\n");
}

TEST(NpmRewriteManifest, AStringOrArrayRootIsWrittenBackAndBadInputFails) {
  auto array_root = rewrite_manifest("[1,2]", {candidate("a", "1", "2")}, true);
  ASSERT_TRUE(array_root);
  EXPECT_EQ(*array_root, "[\n  1,\n  2\n]\n");
  EXPECT_FALSE(rewrite_manifest("{\"a\":", {}, true));
  // Bytes that are not UTF-8 cannot be written back as JSON text.
  EXPECT_FALSE(rewrite_manifest("{\"a\":\"\xff\"}", {}, true));
}

} // namespace
} // namespace bramix::plugins::npm

namespace bramix::plugins::npm {
namespace {

TEST(NpmJsonDouble, ShortestDigitsInPlainOrExponentForm) {
  const std::pair<const char*, const char*> cases[] = {
      {"1.50", "1.5"},
      {"1e3", "1000.0"},
      {"-2.5", "-2.5"},
      {"0.1", "0.1"},
      {"123456.789", "123456.789"},
      {"1e15", "1000000000000000.0"},
      {"1234567890123456.0", "1234567890123456.0"},
      {"1e16", "1e16"},
      {"12345678901234567890123", "1.2345678901234568e22"},
      {"1.5e300", "1.5e300"},
      {"1e-4", "0.0001"},
      {"1e-5", "0.00001"},
      {"1.25e-5", "0.0000125"},
      {"1e-6", "1e-6"},
      {"2.5e-7", "2.5e-7"},
      {"-0.0", "-0.0"},
      {"0.0", "0.0"},
      {"5e-324", "5e-324"},
      {"1.7976931348623157e308", "1.7976931348623157e308"},
  };
  for (const auto& [input, expected] : cases)
    EXPECT_EQ(format_json_double(std::strtod(input, nullptr)), expected) << input;
}

TEST(NpmRewriteManifest, WritesNumbersInTheirNormalForm) {
  auto text = rewrite_manifest(R"({"a":[1e16,2.5e-7,-0,18446744073709551615,-9223372036854775808,
    1e400000000]})",
                               {}, true);
  // A number beyond the range of a double is no JSON number this writer can keep.
  EXPECT_FALSE(text);
  text = rewrite_manifest(R"({"a":[1e16,2.5e-7,1E2,18446744073709551615,-9223372036854775808]})",
                          {}, true);
  ASSERT_TRUE(text) << text.error().message();
  EXPECT_EQ(*text, "{\n  \"a\": [\n    1e16,\n    2.5e-7,\n    100.0,\n    18446744073709551615,\n"
                   "    -9223372036854775808\n  ]\n}\n");
}

} // namespace
} // namespace bramix::plugins::npm
