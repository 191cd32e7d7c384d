/*
 * Tests decode_registry_response on npm registry documents. dist-tags.latest must be a string, and
 * latest_version holds the versions entry under that name, empty when there is none. Members the
 * decoder does not read are skipped, yet every versions entry is type-checked. A repeated key is
 * settled by its later value, both within and between members, and errors name the expected type
 * or struct.
 */
#include "plugins/npm/registry.hpp"

#include <gtest/gtest.h>

namespace bramix::plugins::npm {
namespace {

// Members such as name, modified, dist, dependencies and the next tag are ignored; required_peers
// then drops the optional peer a.
TEST(NpmRegistryResponse, DecodesWhatIsReadAndSkipsTheRest) {
  auto doc =
      decode_registry_response(R"({"name":"x","modified":"2024","dist-tags":{"next":"3.0.0-rc",
    "latest":"2.0.0"},"versions":{"1.0.0":{"dist":{"tarball":"t"}},"2.0.0":{"peerDependencies":
    {"b":"^1","a":"^2"},"peerDependenciesMeta":{"a":{"optional":true}},"dependencies":{"c":"1"}}}})");
  // On failure, the innermost cause is printed.
  ASSERT_TRUE(doc) << doc.error().chain().back();
  EXPECT_EQ(doc->dist_tags.latest, "2.0.0");
  ASSERT_TRUE(doc->latest_version);
  EXPECT_EQ(required_peers(*doc->latest_version), (PeerRequirements{{"b", "^1"}}));
  // A peer named twice is one map entry holding the later range.
  auto twice = decode_registry_response(R"({"dist-tags":{"latest":"1"},"versions":{"1":
    {"peerDependencies":{"a":"^1","b":"^1","a":"^2"}}}})");
  ASSERT_TRUE(twice);
  ASSERT_TRUE(twice->latest_version);
  EXPECT_EQ(required_peers(*twice->latest_version), (PeerRequirements{{"a", "^2"}, {"b", "^1"}}));
  // Without a versions member, decoding still succeeds, with no latest entry.
  auto bare = decode_registry_response(R"({"dist-tags":{"latest":"1.0.0"}})");
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->latest_version);
}

// Only the latest version's entry is kept, whatever the order of the members: the entry is the
// one a map of every version would hold under the final "latest".
TEST(NpmRegistryResponse, KeepsTheEntryOfTheFinalLatest) {
  struct Case {
    const char* body;
    const char* peers_of_latest; // the one peer's range; "" when the entry is missing
  };
  // The cases cover, in order: versions before dist-tags; a second dist-tags moving latest to 2;
  // version 1 given twice, with the later ^3 kept; a second versions object without version 1; and
  // a latest absent from versions.
  const Case cases[] = {
      {R"({"versions":{"1":{"peerDependencies":{"p":"^1"}},"2":{"peerDependencies":{"p":"^2"}}},
          "dist-tags":{"latest":"2"}})",
       "^2"},
      {R"({"dist-tags":{"latest":"1"},"versions":{"1":{"peerDependencies":{"p":"^1"}},
          "2":{"peerDependencies":{"p":"^2"}}},"dist-tags":{"latest":"2"}})",
       "^2"},
      {R"({"dist-tags":{"latest":"1"},"versions":{"1":{"peerDependencies":{"p":"^1"}},
          "1":{"peerDependencies":{"p":"^3"}}}})",
       "^3"},
      {R"({"dist-tags":{"latest":"1"},"versions":{"1":{"peerDependencies":{"p":"^1"}}},
          "versions":{"2":{}}})",
       ""},
      {R"({"dist-tags":{"latest":"3"},"versions":{"1":{},"2":{}}})", ""},
  };
  for (const Case& c : cases) {
    auto doc = decode_registry_response(c.body);
    ASSERT_TRUE(doc) << c.body << ": " << doc.error().message();
    // An empty expected range marks the cases that have no latest entry.
    if (*c.peers_of_latest == '\0') {
      EXPECT_FALSE(doc->latest_version) << c.body;
      continue;
    }
    ASSERT_TRUE(doc->latest_version) << c.body;
    EXPECT_EQ(required_peers(*doc->latest_version), (PeerRequirements{{"p", c.peers_of_latest}}))
        << c.body;
  }
}

struct BadCase {
  const char* body;
  const char* names; // text the decoding error must contain
};

class NpmRegistryResponseErrors : public ::testing::TestWithParam<BadCase> {};

// Only a substring of the message is fixed, enough to name the member or type that failed.
TEST_P(NpmRegistryResponseErrors, FailAndNameTheRecord) {
  auto doc = decode_registry_response(GetParam().body);
  ASSERT_FALSE(doc) << GetParam().body;
  EXPECT_NE(doc.error().message().find(GetParam().names), std::string::npos)
      << doc.error().message();
}

// The first nine cases break the document's own shape. The rest break entries of versions other
// than latest, including one listed before dist-tags, and these still fail.
INSTANTIATE_TEST_SUITE_P(
    Cases, NpmRegistryResponseErrors,
    ::testing::Values(BadCase{R"({"versions":{}})", "dist-tags"},
                      BadCase{R"({"dist-tags":null})", "struct DistTags"},
                      BadCase{R"({"dist-tags":{}})", "latest"},
                      BadCase{R"({"dist-tags":{"latest":1}})", "a string"},
                      BadCase{R"({"dist-tags":{"latest":"1"},"versions":null})", "map"},
                      BadCase{R"({"dist-tags":{"latest":"1"},"versions":{"1":[]}})",
                              "struct NpmVersionMeta"},
                      BadCase{R"({"dist-tags":{"latest":"1"},"versions":{"1":
                                 {"peerDependenciesMeta":{"a":{"optional":"yes"}}}}})",
                              "a boolean"},
                      BadCase{R"({"dist-tags":{"latest":"1"},"versions":{"1":
                                 {"peerDependenciesMeta":{"a":7}}}})",
                              "struct PeerDepMeta"},
                      BadCase{R"([])", "struct NpmRegistryResponse"},
                      // Entries of other versions are checked by the same rules.
                      BadCase{R"({"dist-tags":{"latest":"1"},"versions":{"0":[],"1":{}}})",
                              "struct NpmVersionMeta"},
                      BadCase{R"({"dist-tags":{"latest":"1"},"versions":{"1":{},
                                 "2":{"peerDependencies":null}}})",
                              "invalid type: null, expected a map"},
                      BadCase{R"({"dist-tags":{"latest":"1"},"versions":{"0":
                                 {"peerDependencies":{"a":2}}}})",
                              "a string"},
                      BadCase{R"({"dist-tags":{"latest":"1"},"versions":{"0":
                                 {"peerDependenciesMeta":{"a":{"optional":"yes"}}}}})",
                              "a boolean"},
                      BadCase{R"({"versions":{"0":{"peerDependenciesMeta":{"a":7}}},
                                 "dist-tags":{"latest":"1"}})",
                              "struct PeerDepMeta"}));

} // namespace
} // namespace bramix::plugins::npm
