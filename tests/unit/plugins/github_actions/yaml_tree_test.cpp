#include "plugins/github_actions/yaml.hpp"
#include "plugins/github_actions/yaml_tree.hpp"

#include <gtest/gtest.h>

namespace bramix::plugins::github_actions {
namespace {

std::string repeated(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i)
    out += piece;
  return out;
}

// Which texts count as one valid document; every other one is read line by line.
TEST(YamlSingleDocument, ValidOnlyWithinTheRules) {
  struct Case {
    const char* what;
    std::string text;
    bool valid;
  } cases[] = {
      {"a mapping", "jobs:\n  a:\n    uses: o/r@v1\n", true},
      {"a lone scalar", "text", true},
      {"one comma", ",", false},
      {"a lone bracket", "[", false},
      {"a closing brace", "}", false},
      {"an unclosed quote", "a: \"open\n", false},
      {"no document", "# only a comment\n", false},
      {"nothing", "", false},
      {"two documents", "a: 1\n---\nb: 2\n", false},
      {"a duplicate key", "a: 1\nb: 2\na: 3\n", false},
      {"a duplicate key, quoted once", "a: 1\n'a': 2\n", false},
      {"equal keys in different mappings", "x: {a: 1}\ny: {a: 2}\n", true},
      {"an unknown alias", "a: *nowhere\n", false},
      {"an alias inside its own anchor", "a: &s [1, *s]\n", false},
      {"an alias to a finished node", "a: &s [1]\nb: *s\n", true},
      {"a tab as indentation", "a:\n\tb: 1\n", false},
      {"a control character", "a: \x01\n", false},
      {"200 levels of nesting", repeated("[", 200) + repeated("]", 200), true},
      {"300 levels of nesting", repeated("[", 300) + repeated("]", 300), false},
      {"a million open brackets", repeated("[", 1'000'000), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(load_single_document(c.text).has_value(), c.valid) << c.what;
}

TEST(YamlSingleDocument, AliasesShareTheirNodeWithinABudget) {
  // Ten aliases per level over five levels: 100,000 nodes from a few hundred bytes, far past
  // the budget of 16 nodes per byte.
  std::string bomb = "a0: &a0 [x, x, x, x, x, x, x, x, x, x]\n";
  for (int i = 1; i <= 5; ++i) {
    bomb += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [";
    for (int j = 0; j < 10; ++j)
      bomb += (j ? ", *a" : "*a") + std::to_string(i - 1);
    bomb += "]\n";
  }
  EXPECT_FALSE(load_single_document(bomb));
  // Two levels stay well within it, and the alias reads as the node it names.
  auto small = load_single_document("s: &s {uses: o/r@v1}\nt: *s\n");
  ASSERT_TRUE(small);
  const YamlNode* t = mapping_get(**small, "t");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t, mapping_get(**small, "s"));
  EXPECT_EQ(mapping_get(*t, "uses")->text, "o/r@v1");
}

TEST(YamlSingleDocument, TagsAndNullsAsTheWalkSeesThem) {
  auto doc = load_single_document("a: !x v\nb: ! w\nc: \"q\"\nd:\ne: ~\nf: 'null'\n");
  ASSERT_TRUE(doc);
  struct Case {
    const char* key;
    bool tagged;
    bool text;
  } cases[] = {
      {"a", true, true},   {"b", false, true},  {"c", false, true},
      {"d", false, false}, {"e", false, false}, {"f", false, true},
  };
  for (const auto& c : cases) {
    const YamlNode* value = mapping_get(**doc, c.key);
    ASSERT_NE(value, nullptr) << c.key;
    EXPECT_EQ(value->tagged, c.tagged) << c.key;
    EXPECT_EQ(value->is_text(), c.text) << c.key;
  }
  EXPECT_EQ(mapping_get(**doc, "missing"), nullptr);
  EXPECT_EQ(mapping_get(*mapping_get(**doc, "a"), "a"), nullptr);
}

// Inputs that made the former loader loop or grow without end end at once, read line by line.
TEST(WorkflowRefs, HostileTextsFallBackToLines) {
  struct Case {
    std::string text;
    std::vector<ActionRef> expected;
  } cases[] = {
      {",", {}},
      {",\n- uses: a/b@v1\n", {{"a/b", "v1"}}},
      {"[\n  - uses: c/d@v2\n", {{"c/d", "v2"}}},
      {repeated("[", 100'000) + "\nuses: e/f@v3\n", {{"e/f", "v3"}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(workflow_refs(c.text), c.expected) << c.text.substr(0, 40);
}

} // namespace
} // namespace bramix::plugins::github_actions
