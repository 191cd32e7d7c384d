#include "plugins/npm/registry.hpp"

#include <gtest/gtest.h>

namespace bramix::plugins::npm {
namespace {

TEST(NpmRegistryResponse, DecodesWhatIsReadAndSkipsTheRest) {
  auto doc =
      decode_registry_response(R"({"name":"x","modified":"2024","dist-tags":{"next":"3.0.0-rc",
    "latest":"2.0.0"},"versions":{"1.0.0":{"dist":{"tarball":"t"}},"2.0.0":{"peerDependencies":
    {"b":"^1","a":"^2"},"peerDependenciesMeta":{"a":{"optional":true}},"dependencies":{"c":"1"}}}})");
  ASSERT_TRUE(doc) << doc.error().chain().back();
  EXPECT_EQ(doc->dist_tags.latest, "2.0.0");
  ASSERT_EQ(doc->versions.size(), 2u);
  EXPECT_EQ(required_peers(doc->versions.at("2.0.0")), (PeerRequirements{{"b", "^1"}}));
  // A peer named twice is one map entry holding the later range.
  auto twice = decode_registry_response(R"({"dist-tags":{"latest":"1"},"versions":{"1":
    {"peerDependencies":{"a":"^1","b":"^1","a":"^2"}}}})");
  ASSERT_TRUE(twice);
  EXPECT_EQ(required_peers(twice->versions.at("1")), (PeerRequirements{{"a", "^2"}, {"b", "^1"}}));
  auto bare = decode_registry_response(R"({"dist-tags":{"latest":"1.0.0"}})");
  ASSERT_TRUE(bare);
  EXPECT_TRUE(bare->versions.empty());
}

struct BadCase {
  const char* body;
  const char* names; // text the decoding error must contain
};

class NpmRegistryResponseErrors : public ::testing::TestWithParam<BadCase> {};

TEST_P(NpmRegistryResponseErrors, FailAndNameTheRecord) {
  auto doc = decode_registry_response(GetParam().body);
  ASSERT_FALSE(doc) << GetParam().body;
  EXPECT_NE(doc.error().message().find(GetParam().names), std::string::npos)
      << doc.error().message();
}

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
                      BadCase{R"([])", "struct NpmRegistryResponse"}));

} // namespace
} // namespace bramix::plugins::npm
