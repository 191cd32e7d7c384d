/*
 * Unit tests for three plugin helpers, each driven by a table of cases and labelled with the case
 * on failure. range_prefix returns the text before the first ASCII digit of a requirement.
 * select_for_update filters a dependency list down to looked-up, outdated entries, optionally
 * limited to given names. count_changed counts the entries of a listing that no longer appear as
 * they were after a write.
 */
#include "plugin/common.hpp"
#include "plugin/plugin.hpp"

#include <gtest/gtest.h>

namespace bramix {
namespace {

// A text with no ASCII digit is returned whole, and so is the empty text. The last case's escaped
// bytes are not an ASCII digit, so the prefix runs up to the trailing '1'.
TEST(RangePrefix, StopsAtFirstAsciiDigit) {
  struct Case {
    const char* text;
    const char* prefix;
  } cases[] = {{">=1.2", ">="},
               {"^1.0", "^"},
               {"~> 2", "~> "},
               {"1.0", ""},
               {"latest", "latest"},
               {"", ""},
               {"v\xd9\xa1"
                "1",
                "v\xd9\xa1"}};
  for (const auto& c : cases)
    EXPECT_EQ(plugin::range_prefix(c.text), c.prefix) << c.text;
}

// Builds an entry that looks as if its lookup has run, with current "1.0.0" and the given latest
// and up_to_date. listed_dependency alone leaves both unset.
Dependency looked_up(const char* name, const char* latest, bool up_to_date) {
  auto d = listed_dependency(name, "1.0.0", DependencyKind::Normal);
  d.latest = latest;
  d.up_to_date = up_to_date;
  return d;
}

TEST(SelectForUpdate, KeepsSelectedCandidatesInOrder) {
  DependencyList deps = {looked_up("b", "2.0.0", false), looked_up("a", "2.0.0", false),
                         looked_up("c", "1.0.0", true), listed_dependency("d", "1", {})};
  // With no names, only entries that have a latest and are not up to date are kept. c is up to
  // date and d was never looked up, so 2 of the 4 remain, in list order (b, then a) rather than
  // sorted.
  auto all = plugin::select_for_update(deps, {});
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].name, "b");
  EXPECT_EQ(all[1].name, "a");
  // Names match case-sensitively, so "B" and "A" select nothing.
  EXPECT_TRUE(plugin::select_for_update(deps, {"B", "A"}).empty());
  // Naming entries that are not candidates gives an empty result, not an error.
  EXPECT_TRUE(plugin::select_for_update(deps, {"c", "d"}).empty());
  auto one = plugin::select_for_update(deps, {"a"});
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].name, "a");
}

// The expected counts are the before entries left without a match, where each after entry may
// match only one before entry equal in name, text and kind. In "moved onto another's text", the
// one a2 after entry pairs with one of the two, and a1 stays unmatched, so the count is 1.
TEST(CountChanged, CountsTheEntriesNoLongerListedAsTheyWere) {
  auto entry = [](const char* name, const char* current,
                  DependencyKind kind = DependencyKind::Normal) {
    return listed_dependency(name, current, kind);
  };
  struct Case {
    const char* what;
    DependencyList before;
    DependencyList after;
    std::size_t changed;
  } cases[] = {
      {"nothing written",
       {entry("a", "1"), entry("b", "2")},
       {entry("a", "1"), entry("b", "2")},
       0},
      {"one moved", {entry("a", "1"), entry("b", "2")}, {entry("a", "3"), entry("b", "2")}, 1},
      // Two lines of one image, one moved onto the other's tag: each match is used once.
      {"one of two equal",
       {entry("a", "1"), entry("a", "1")},
       {entry("a", "1"), entry("a", "2")},
       1},
      {"moved onto another's text",
       {entry("a", "1"), entry("a", "2")},
       {entry("a", "2"), entry("a", "2")},
       1},
      // A listing that folds equal entries into one, as workflow refs are.
      {"folded", {entry("x", "v3"), entry("x", "v4")}, {entry("x", "v5")}, 2},
      {"same text, other section", {entry("a", "1")}, {entry("a", "1", DependencyKind::Dev)}, 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(plugin::count_changed(c.before, c.after), c.changed) << c.what;
}

} // namespace
} // namespace bramix
