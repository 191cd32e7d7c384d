/*
 * Checks that new_version_text keeps the old entry's range operator when asked, and that
 * rewrite_manifest rewrites only the chosen entries of each dependency section while writing the
 * whole JSON document back in a fixed pretty form. Candidates are built from listed_dependency
 * with latest set afterwards, and each manifest test compares the exact text returned.
 */
#include "plugins/npm_rewrite.hpp"

#include <gtest/gtest.h>

namespace bramix::plugins::npm {
namespace {

struct VersionTextCase {
  const char* old_text;
  bool preserve_range;
  const char* expected;
};

class NpmNewVersionText : public ::testing::TestWithParam<VersionTextCase> {};

TEST_P(NpmNewVersionText, KeepsTheRangeOperator) {
  EXPECT_EQ(new_version_text(GetParam().old_text, "4.2.0", GetParam().preserve_range),
            GetParam().expected)
      << GetParam().old_text;
}

// The expected texts keep whatever stands before the old text's first digit: ">=1.0.0 <2.0.0"
// keeps ">=" and drops the upper bound, giving ">=4.2.0". With preserve_range false every case is
// the bare "4.2.0".
INSTANTIATE_TEST_SUITE_P(
    Cases, NpmNewVersionText,
    ::testing::Values(
        VersionTextCase{"^1.2.0", true, "^4.2.0"}, VersionTextCase{"~1.2.0", true, "~4.2.0"},
        VersionTextCase{">=1.0.0 <2.0.0", true, ">=4.2.0"}, VersionTextCase{"1.2.3", true, "4.2.0"},
        VersionTextCase{"workspace:^1.0.0", true, "workspace:^4.2.0"},
        // Without a digit there is no range to keep: never "latest4.2.0".
        VersionTextCase{"latest", true, "4.2.0"}, VersionTextCase{"workspace:*", true, "4.2.0"},
        VersionTextCase{"file:../lib", true, "4.2.0"}, VersionTextCase{"", true, "4.2.0"},
        VersionTextCase{"^1.2.0", false, "4.2.0"},
        VersionTextCase{"workspace:^1.0.0", false, "4.2.0"}));

// The current text is the entry as listed; latest is the version rewrite_manifest writes for this
// candidate.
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
  // The kind picks the section. "zeta" is chosen as Dev, so only devDependencies changes and the
  // "zeta" under dependencies stays "^1.0.0". "fsevents" has no digit to keep after, so it becomes
  // the bare "2.3.3", and "obj" keeps its object value.
  DependencyList chosen = {candidate("zeta", "^1.0.0", "2.0.0", DependencyKind::Dev),
                           candidate("@scope/pkg", "1.0.0", "1.1.0"),
                           candidate("fsevents", "latest", "2.3.3", DependencyKind::Optional),
                           // Not in the manifest, or in no section: passed over.
                           candidate("missing", "^1", "2.0.0"),
                           candidate("obj", "1", "2.0.0", DependencyKind::Build)};
  auto text = rewrite_manifest(manifest, chosen, true);
  ASSERT_TRUE(text) << text.error().message();
  // The output uses two-space indents and a final newline, and members keep their input order
  // rather than being sorted.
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
    "fsevents": "2.3.3"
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
  // An array root has no dependency sections, so the candidate changes nothing and the array is
  // only reformatted.
  auto array_root = rewrite_manifest("[1,2]", {candidate("a", "1", "2")}, true);
  ASSERT_TRUE(array_root);
  EXPECT_EQ(*array_root, "[\n  1,\n  2\n]\n");
  // Truncated JSON gives an error, not partial text.
  EXPECT_FALSE(rewrite_manifest("{\"a\":", {}, true));
  // Bytes that are not UTF-8 cannot be written back as JSON text.
  EXPECT_FALSE(rewrite_manifest("{\"a\":\"\xff\"}", {}, true));
}

} // namespace
} // namespace bramix::plugins::npm
