/*
 * Exercises three pieces of the npm peer logic. find_peer_conflicts records each unmet peer
 * requirement on the dependency being required. admits decides whether a written range lets in the
 * latest version, and required_peers drops optional peers. Dependencies are built as if listed and
 * looked up, and describe prints each conflict as requirer@version range.
 */
#include "plugins/npm/peers.hpp"
#include "plugins/npm/registry.hpp"

#include <gtest/gtest.h>

namespace bramix::plugins::npm {
namespace {

using PeerRequirements = std::vector<std::pair<std::string, std::string>>;

// Leaving latest empty stands for a look-up that gave no version.
Dependency looked_up(std::string name, std::string current, std::optional<std::string> latest,
                     PeerRequirements peers = {}) {
  auto d = listed_dependency(std::move(name), std::move(current), DependencyKind::Normal);
  d.latest = std::move(latest);
  d.peer_requirements = std::move(peers);
  return d;
}

std::vector<std::string> describe(const Dependency& d) {
  std::vector<std::string> out;
  for (const auto& c : d.peer_conflicts)
    out.push_back(c.package + "@" + c.package_version + " " + c.range);
  return out;
}

using Names = std::vector<std::string>;

// p's latest 3.0.0 fails d's ^2.0.0, so the conflict lands on p and names d at its latest 2.1.0.
TEST(NpmPeerConflicts, RecordsOnTheRequiredDependencyNamingTheRequirer) {
  DependencyList deps = {looked_up("d", "^1.0.0", "2.1.0", {{"p", "^2.0.0"}}),
                         looked_up("p", "^1.0.0", "3.0.0")};
  find_peer_conflicts(deps);
  EXPECT_TRUE(deps[0].peer_conflicts.empty());
  EXPECT_EQ(describe(deps[1]), (Names{"d@2.1.0 ^2.0.0"}));
}

TEST(NpmPeerConflicts, IgnoresWhatCannotBeTested) {
  // x names no listed dependency, so its requirement is dropped as well.
  DependencyList deps = {
      // P's look-up failed: its written range is no version, so nothing is tested.
      looked_up("d", "^1.0.0", "2.0.0", {{"p", "^2.0.0"}, {"q", "npm:other@1"}, {"x", "^1"}}),
      looked_up("p", "^1.0.0", std::nullopt),
      // Not a range: ignored.
      looked_up("q", "^1.0.0", "9.0.0"),
      // Satisfied: nothing recorded.
      looked_up("s", "1.0.0", "1.5.0", {{"p", "*"}})};
  find_peer_conflicts(deps);
  for (const auto& d : deps)
    EXPECT_TRUE(d.peer_conflicts.empty()) << d.name;
}

// react has no latest, so its written 17.0.2 is tested. It fails all three ranges, which are
// listed in the order of the requirers and then of each requirer's ranges.
TEST(NpmPeerConflicts, UsesTheWrittenVersionWithoutLatestAndKeepsRequirerOrder) {
  DependencyList deps = {
      looked_up("b", "^1.0.0", "1.0.0", {{"react", "^18.0.0"}, {"react", ">=19"}}),
      // The requirer's version falls back to its written text too.
      looked_up("a", "1.2.3", std::nullopt, {{"react", "^19.0.0"}}),
      looked_up("react", "17.0.2", std::nullopt),
  };
  find_peer_conflicts(deps);
  EXPECT_EQ(describe(deps[2]), (Names{"b@1.0.0 ^18.0.0", "b@1.0.0 >=19", "a@1.2.3 ^19.0.0"}));
}

// Requirements on p go to its last entry, 1.5.0, which fails ^2.0.0. d requires itself, and its
// 1.0.0 fails ^2.0.0 as well.
TEST(NpmPeerConflicts, ADuplicateNameIsFoundAtItsLastPositionAndSelfPeersCount) {
  DependencyList deps = {
      looked_up("p", "^1.0.0", "1.0.0"),
      looked_up("d", "^1.0.0", "1.0.0", {{"p", "^2.0.0"}, {"d", "^2.0.0"}}),
      looked_up("p", "^1.0.0", "1.5.0"),
  };
  find_peer_conflicts(deps);
  EXPECT_TRUE(deps[0].peer_conflicts.empty());
  EXPECT_EQ(describe(deps[2]), (Names{"d@1.0.0 ^2.0.0"}));
  EXPECT_EQ(describe(deps[1]), (Names{"d@1.0.0 ^2.0.0"}));
}

struct AdmitsCase {
  const char* current;
  const char* latest;
  bool up_to_date;
};

class NpmAdmits : public ::testing::TestWithParam<AdmitsCase> {};

TEST_P(NpmAdmits, DecidesUpToDate) {
  EXPECT_EQ(admits(GetParam().current, GetParam().latest), GetParam().up_to_date)
      << GetParam().current << " vs " << GetParam().latest;
}

// Caret, tilde, star and empty ranges are tested. ">=1.0.0 <2.0.0" excludes 2.0.0, and a
// prerelease falls outside ^1.0.0.
INSTANTIATE_TEST_SUITE_P(
    Cases, NpmAdmits,
    ::testing::Values(AdmitsCase{"^1.2.0", "1.9.3", true}, AdmitsCase{"~1.2.0", "1.9.3", false},
                      AdmitsCase{"*", "4.2.0", true}, AdmitsCase{"", "4.2.0", true},
                      AdmitsCase{">=1.0.0 <2.0.0", "2.0.0", false},
                      AdmitsCase{"^1.0.0", "2.0.0-beta.1", false},
                      // No range: the texts decide.
                      AdmitsCase{"latest", "4.2.0", false}, AdmitsCase{"latest", "latest", true},
                      AdmitsCase{"workspace:^1.0.0", "1.0.0", false},
                      // A registry answer that is no version.
                      AdmitsCase{"^1.0.0", "not-a-version", false}));

} // namespace
} // namespace bramix::plugins::npm

namespace bramix::plugins::npm {
namespace {

// Only an optional flag set to true drops a peer. A false flag keeps it, a flag for an absent peer
// is ignored, and the kept order is that of peer_dependencies.
TEST(NpmRequiredPeers, DropsOnlyPeersMarkedOptionalAndKeepsTheirOrder) {
  NpmVersionMeta meta;
  meta.peer_dependencies = {{"z", "^1"}, {"opt", "*"}, {"kept", ">=2"}, {"a", "^3"}};
  meta.peer_dependencies_meta = {
      {"opt", PeerDepMeta{true}}, {"kept", PeerDepMeta{false}}, {"unrelated", PeerDepMeta{true}}};
  EXPECT_EQ(required_peers(meta), (PeerRequirements{{"z", "^1"}, {"kept", ">=2"}, {"a", "^3"}}));
  EXPECT_TRUE(required_peers(NpmVersionMeta{}).empty());
}

} // namespace
} // namespace bramix::plugins::npm
