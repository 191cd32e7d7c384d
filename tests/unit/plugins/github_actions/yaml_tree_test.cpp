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
      {"two null keys are no text keys", "~: 1\n~: 2\n", true},
      {"two quoted tildes are", "'~': 1\n'~': 2\n", false},
      {"a duplicate key deep in a dropped part", "x: [[{a: 1, a: 2}]]\n", false},
      {"a duplicate key given by an alias", "k: &k a\nm: {a: 1, *k : 2}\n", false},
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
  // Within it, an alias reads as the very node it names, wherever the anchor stood.
  auto small = load_single_document("x: [{a: &s {uses: o/r@v1}}]\njobs: {a: *s, b: *s}\n");
  ASSERT_TRUE(small);
  const YamlNode* jobs = mapping_get(**small, "jobs");
  ASSERT_NE(jobs, nullptr);
  const YamlNode* a = mapping_get(*jobs, "a");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, mapping_get(*jobs, "b"));
  EXPECT_EQ(mapping_get(*a, "uses")->text, "o/r@v1");
}

// Only what the walk can reach is kept; the rest is checked, counted and dropped.
TEST(YamlSingleDocument, KeepsOnlyWhatTheWalkReads) {
  auto doc = load_single_document("name: ci\nenv: {A: 1}\njobs:\n  j:\n    runs-on: x\n"
                                  "    steps:\n      - run: make\n      - plain\n"
                                  "      - {uses: o/r@v1, with: {a: 1}}\n");
  ASSERT_TRUE(doc);
  EXPECT_EQ(mapping_get(**doc, "name"), nullptr);
  EXPECT_EQ(mapping_get(**doc, "env"), nullptr);
  const YamlNode* job = mapping_get(*mapping_get(**doc, "jobs"), "j");
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(mapping_get(*job, "runs-on"), nullptr);
  const YamlNode* steps = mapping_get(*job, "steps");
  ASSERT_NE(steps, nullptr);
  ASSERT_EQ(steps->children.size(), 2u); // the scalar item is of no use to the walk
  EXPECT_EQ(mapping_get(*steps->children[1], "uses")->text, "o/r@v1");
  EXPECT_EQ(mapping_get(*steps->children[1], "with"), nullptr);
  // The counts still cover the whole document.
  EXPECT_GE((*doc)->expanded, 20u);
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
