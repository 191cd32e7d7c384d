/*
 * Tests the parsing and rewriting of GitHub Actions uses: references. The tests cover taking the
 * action and ref from a value or a line, deriving the repository and numeric version prefix,
 * comparing refs, choosing a replacement ref, and rewriting a line through a ReplacementMap. They
 * also cover collecting every reference of a workflow from the YAML tree, with a line-by-line
 * fallback. Most tests loop over a table of cases and print the failing input.
 */
#include "plugins/github_actions/parse.hpp"
#include "plugins/github_actions/yaml.hpp"

#include <gtest/gtest.h>

namespace bramix::plugins::github_actions {

// Lets gtest print an ActionRef as action@ref in failure messages. It sits in ActionRef's
// namespace, outside the anonymous one, so argument-dependent lookup finds it.
void PrintTo(const ActionRef& r, std::ostream* os) {
  *os << r.action << "@" << r.ref;
}

namespace {

TEST(GithubActionsParse, ActionRefFromValue) {
  struct Case {
    const char* value;
    // A null action means parse_action_ref must return nothing for this value.
    const char* action; // nullptr: none
    const char* ref;
  } cases[] = {
      {"actions/checkout@v4", "actions/checkout", "v4"},
      {"\"actions/checkout@v4\"", "actions/checkout", "v4"},
      {"'actions/checkout@v4' # pin", "actions/checkout", "v4"},
      {"github/codeql-action/init@v3", "github/codeql-action/init", "v3"},
      {"octo/repo/.github/workflows/build.yml@v1", "octo/repo/.github/workflows/build.yml", "v1"},
      {"a/b@c@d", "a/b@c", "d"},
      // A reference ends where a flow mapping or sequence, or a comment, takes over.
      {"actions/cache@v3}", "actions/cache", "v3"},
      {"actions/setup-node@v4, with:", "actions/setup-node", "v4"},
      {"actions/checkout@v3}]", "actions/checkout", "v3"},
      {"actions/checkout@v4#pin", "actions/checkout", "v4"},
      {"'actions/checkout@v4'}", "actions/checkout", "v4"},
      {"actions/checkout@}", nullptr, nullptr},
      {"./local", nullptr, nullptr},
      {"./local/x@v1", nullptr, nullptr},
      {"docker://alpine:3.19", nullptr, nullptr},
      {"${{ matrix.action }}", nullptr, nullptr},
      {"actions/checkout", nullptr, nullptr},
      {"checkout@v4", nullptr, nullptr},
      {"actions/checkout@", nullptr, nullptr},
      {"", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    auto r = parse_action_ref(c.value);
    if (!c.action) {
      EXPECT_FALSE(r) << c.value;
      continue;
    }
    ASSERT_TRUE(r) << c.value;
    EXPECT_EQ(r->action, c.action);
    EXPECT_EQ(r->ref, c.ref);
  }
}

// The text after "- " must be uses: with no extra spaces between, and commented lines fail. Spaces
// after "uses:" and trailing spaces are accepted, and a trailing comma is dropped.
TEST(GithubActionsParse, UsesLines) {
  EXPECT_EQ(parse_uses_value("      - uses: actions/checkout@v4"),
            (ActionRef{"actions/checkout", "v4"}));
  EXPECT_EQ(parse_uses_value("    uses:  octo/repo/.github/workflows/b.yml@v1  "),
            (ActionRef{"octo/repo/.github/workflows/b.yml", "v1"}));
  // Three spaces after the dash are rejected, though one is accepted above.
  EXPECT_FALSE(parse_uses_value("      -   uses: actions/checkout@v4"));
  EXPECT_FALSE(parse_uses_value("      # uses: actions/checkout@v4"));
  EXPECT_FALSE(parse_uses_value("      - name: x"));
  EXPECT_FALSE(parse_uses_value("uses"));
  EXPECT_FALSE(parse_uses_value("      uses: ./local"));
  // A line of a flow mapping spread over several lines, in a file read line by line.
  EXPECT_EQ(parse_uses_value("        uses: actions/cache@v3,"),
            (ActionRef{"actions/cache", "v3"}));
}

// action_repo keeps the first two path segments and fails on a single segment.
TEST(GithubActionsParse, RepoAndVersionPrefix) {
  EXPECT_EQ(action_repo("github/codeql-action/init").value_or(""), "github/codeql-action");
  EXPECT_EQ(action_repo("octo/repo/.github/workflows/build.yml").value_or(""), "octo/repo");
  EXPECT_EQ(action_repo("actions/checkout").value_or(""), "actions/checkout");
  EXPECT_FALSE(action_repo("checkout"));

  using N = std::vector<std::uint64_t>;
  // version_prefix strips leading v characters and reads dot-separated numbers until the first
  // non-digit.
  EXPECT_EQ(version_prefix("v4"), N{4});
  EXPECT_EQ(version_prefix("v4.1.2"), (N{4, 1, 2}));
  // Both leading v's go, and reading stops at "-rc", giving {2, 0}.
  EXPECT_EQ(version_prefix("vv2.0-rc"), (N{2, 0}));
  // A commit hash that starts with a digit still gives its leading digits as a prefix.
  EXPECT_EQ(version_prefix("8f4b7f8"), N{8});
  // A trailing dot with no number after it makes the whole prefix invalid.
  EXPECT_FALSE(version_prefix("v4."));
  EXPECT_FALSE(version_prefix("main"));
  // Twenty nines exceed the uint64 maximum of about 1.8e19, so the result is empty rather than
  // wrapped.
  EXPECT_FALSE(version_prefix("99999999999999999999"));
}

// The second ref wins only when it is strictly newer. A ref without a numeric prefix on either
// side leaves the first in place.
TEST(GithubActionsParse, NewerRef) {
  EXPECT_EQ(newer_action_ref("v2.0.0", "v2.1.0"), "v2.1.0");
  EXPECT_EQ(newer_action_ref("v2.0.0", "nightly"), "v2.0.0");
  // v2.0.0 is not newer than v2, so the shorter ref stays.
  EXPECT_EQ(newer_action_ref("v2", "v2.0.0"), "v2");
  EXPECT_EQ(newer_action_ref("v3", "v2.9"), "v3");
  EXPECT_EQ(newer_action_ref("main", "v1"), "main");
}

// Checks action_ref_matches and replacement_ref on the same pairs: a bare major or minor ref
// matches a latest it covers, and case counts, so Main is not treated as main. A 40-digit
// lowercase hex commit pin gets no replacement, while the 39-digit ref is handled like any other.
TEST(GithubActionsParse, MatchesAndReplacement) {
  struct Case {
    const char* current;
    const char* latest;
    bool matches;
    const char* replacement; // nullptr: none
  } cases[] = {
      // Up to date, so never in the map; the replacement alone would still move a bare ref.
      {"v4", "v4.2.2", true, "v4.2.2"},
      {"v4.1", "v4.1.7", true, "v4.1.7"},
      {"v4.1.0", "v4.2.2", false, "v4.2.2"},
      {"v4.1.0", "v4.1", false, "v4.1"},
      {"v3", "v4.0.0", false, "v4.0.0"},
      {"v4.2.2", "v4.2.2", true, nullptr},
      {"main", "v4.2.2", true, nullptr},
      {"nightly", "v1", true, nullptr},
      {"Main", "v1", false, "v1"},
      {"releases/v1", "v1.3.0", true, nullptr},
      {"releases/v1", "v2.0.0", false, "v2.0.0"},
      // A commit pin stays; a ref one digit short of a commit is no pin.
      {"b4ffde65f46336ab88eb53be808477a3936bae11", "v4.1.1", false, nullptr},
      {"4ffde65f46336ab88eb53be808477a3936bae11", "v4.1.1", true, "v4.1.1"},
      {"v4", "nightly", false, "nightly"},
  };
  // Each pair goes through both functions, and the message names the pair when either check fails.
  for (const auto& c : cases) {
    EXPECT_EQ(action_ref_matches(c.current, c.latest), c.matches) << c.current << " " << c.latest;
    auto r = replacement_ref(c.current, c.latest);
    if (!c.replacement)
      EXPECT_FALSE(r) << c.current << " " << c.latest;
    else
      EXPECT_EQ(r.value_or("<none>"), c.replacement) << c.current << " " << c.latest;
  }
}

// A mapped action's ref is swapped while its quotes, spacing, comment or #-suffix stay, and
// commented-out uses lines are rewritten too. Unmapped actions, local paths, non-uses lines and an
// empty uses: are left as they are, and a full commit pin stays in either letter case.
TEST(GithubActionsParse, RewriteUsesLine) {
  // Keys are full action paths, so a reusable workflow is mapped by its whole path and not by its
  // repository.
  ReplacementMap map{{"actions/checkout", "v4.2.2"}, {"octo/repo/.github/workflows/b.yml", "v2"}};
  struct Case {
    const char* line;
    const char* expected;
  } cases[] = {
      {"      - uses: \"actions/checkout@v3\" # pin",
       "      - uses: \"actions/checkout@v4.2.2\" # pin"},
      {"      - uses: 'actions/checkout@main'", "      - uses: 'actions/checkout@v4.2.2'"},
      {"    uses:   actions/checkout@v4#x", "    uses:   actions/checkout@v4.2.2#x"},
      {"# - uses: actions/checkout@v3", "# - uses: actions/checkout@v4.2.2"},
      {"    uses: octo/repo/.github/workflows/b.yml@v1",
       "    uses: octo/repo/.github/workflows/b.yml@v2"},
      {"      - uses: actions/setup-node@v3", "      - uses: actions/setup-node@v3"},
      // A commit pin, and its comment naming the tag, stay even when the action is mapped.
      {"      - uses: actions/checkout@b4ffde65f46336ab88eb53be808477a3936bae11 # v4.1.1",
       "      - uses: actions/checkout@b4ffde65f46336ab88eb53be808477a3936bae11 # v4.1.1"},
      {"      - uses: 'actions/checkout@B4FFDE65F46336AB88EB53BE808477A3936BAE11'",
       "      - uses: 'actions/checkout@B4FFDE65F46336AB88EB53BE808477A3936BAE11'"},
      {"      - uses: actions/checkout@b4ffde65f46336ab88eb53be808477a3936bae1",
       "      - uses: actions/checkout@v4.2.2"},
      {"      - uses: ./actions/checkout@v3", "      - uses: ./actions/checkout@v3"},
      {"      - run: echo hi", "      - run: echo hi"},
      {"      - uses:", "      - uses:"},
      // Flow-style steps: what follows the ref in the mapping or sequence stays.
      {"      - {uses: actions/checkout@v3}", "      - {uses: actions/checkout@v4.2.2}"},
      {"      - { uses: actions/checkout@v3, with: { fetch-depth: 0 } }",
       "      - { uses: actions/checkout@v4.2.2, with: { fetch-depth: 0 } }"},
      {"    steps: [{uses: actions/checkout@v3}, {run: make}]",
       "    steps: [{uses: actions/checkout@v4.2.2}, {run: make}]"},
      {"      - {uses: 'actions/checkout@v3'}", "      - {uses: 'actions/checkout@v4.2.2'}"},
  };
  // Each line is rewritten on its own, and the message names the input line on a mismatch.
  for (const auto& c : cases)
    EXPECT_EQ(rewrite_uses_line(c.line, map), c.expected) << c.line;
}

TEST(GithubActionsYaml, ReadsJobsAndSteps) {
  auto refs = workflow_refs(R"(name: ci
on: push
jobs:
  call:
    uses: octo/repo/.github/workflows/build.yml@v1
  build:
    runs-on: ubuntu-latest
    container: node:18
    steps:
      - uses: actions/checkout@v4
      - name: local
        uses: ./local
      - uses: docker://alpine:3.19
      - uses: ${{ matrix.action }}
      - run: 'echo "uses: fake/one@v1"'
      - uses: !custom actions/setup-node@v3
      - !tagged
        uses: skipped/step@v1
  other: !tagged
    steps:
      - uses: skipped/job@v1
  notes: just text
)");
  // container: node:18 gives no ActionRef; only uses: values are collected.
  std::vector<ActionRef> expected = {{"octo/repo/.github/workflows/build.yml", "v1"},
                                     {"actions/checkout", "v4"},
                                     {"actions/setup-node", "v3"}};
  EXPECT_EQ(refs, expected);
}

// Flow-style steps are read through the YAML tree: the ref is the scalar's, without the brace or
// comma after it.
TEST(GithubActionsYaml, ReadsFlowStyleSteps) {
  // Collected in job order: both test steps first, then lint's step from its flow sequence.
  auto refs = workflow_refs(R"(jobs:
  test:
    steps:
      - {uses: actions/cache@v3}
      - { uses: actions/setup-node@v4, with: { node-version: '20' } }
  lint:
    steps: [{uses: actions/checkout@v3}, {run: make lint}]
)");
  std::vector<ActionRef> expected = {
      {"actions/cache", "v3"}, {"actions/setup-node", "v4"}, {"actions/checkout", "v3"}};
  EXPECT_EQ(refs, expected);
}

// Invalid YAML is read line by line under parse_uses_value's rules: the unclosed bracket, the
// over-spaced and the commented lines are dropped, while the trailing \r of the CRLF line is
// removed from the ref.
TEST(GithubActionsYaml, FallsBackToLinesForInvalidYaml) {
  const char* invalid = "jobs:\n  a:\n    steps:\n      - uses: actions/checkout@v4\n"
                        "    - uses: [unclosed\n"
                        "      -   uses: spaced/out@v1\n"
                        "      # uses: commented/out@v1\n"
                        "      uses: plain/line@v2\r\n";
  std::vector<ActionRef> expected = {{"actions/checkout", "v4"}, {"plain/line", "v2"}};
  EXPECT_EQ(workflow_refs(invalid), expected);
  // Several documents are read line by line too, so the second one's steps count.
  const char* two_docs = "jobs:\n  a:\n    steps:\n      - uses: one/a@v1\n---\n"
                         "foo:\n  - uses: two/b@v2\n";
  expected = {{"one/a", "v1"}, {"two/b", "v2"}};
  EXPECT_EQ(workflow_refs(two_docs), expected);
  // Duplicate keys make the document invalid.
  const char* dup = "jobs:\n  a:\n    steps: []\n  a:\n    steps: []\nx:\n  - uses: dup/keys@v1\n";
  expected = {{"dup/keys", "v1"}};
  EXPECT_EQ(workflow_refs(dup), expected);
  // Nine levels of ten aliases each would expand to a billion nodes: read line by line instead.
  std::string aliases = "a0: &a0 [x, x, x, x, x, x, x, x, x, x]\n";
  for (int i = 1; i <= 9; ++i) {
    aliases += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [";
    // The first element has no leading comma.
    for (int j = 0; j < 10; ++j)
      aliases += (j ? ", *a" : "*a") + std::to_string(i - 1);
    aliases += "]\n";
  }
  aliases += "jobs:\n  j:\n    steps:\n      - uses: alias/bomb@v1\n";
  expected = {{"alias/bomb", "v1"}};
  EXPECT_EQ(workflow_refs(aliases), expected);
  // Aliases of ordinary size are read as the tree they stand for.
  const char* shared = "x:\n  steps: &s\n    - uses: shared/step@v1\n"
                       "jobs:\n  a:\n    steps: *s\n  b:\n    steps: *s\n";
  // Both jobs alias the same steps, so the reference is reported once per use.
  expected = {{"shared/step", "v1"}, {"shared/step", "v1"}};
  EXPECT_EQ(workflow_refs(shared), expected);
  // Empty input gives no references.
  EXPECT_TRUE(workflow_refs("").empty());
  // Valid YAML with no jobs mapping gives nothing, and no line-by-line fallback is tried.
  EXPECT_TRUE(workflow_refs("- uses: a/b@v1\n").size() == 0);
}

} // namespace
} // namespace bramix::plugins::github_actions
