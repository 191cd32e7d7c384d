/*
 * Runs rewrite_text over whole pyproject files and checks that chosen dependencies are rewritten
 * in place in every section form: PEP 508 arrays, dependency groups, uv dev-dependencies, Poetry
 * strings, inline tables and sub-tables. Comments, spacing and unchosen entries stay as written.
 * The shared BEFORE text serves the preserved, pinned and empty cases, and an inline-only file
 * covers tables written on one line.
 */
#include "plugins/pyproject/pyproject.hpp"

#include <gtest/gtest.h>

namespace bramix::plugins::pyproject {
namespace {

// The current text is left empty; the rewrite works from the file's own text and the latest
// version.
Dependency candidate(const char* name, const char* latest) {
  auto dep = listed_dependency(name, "", DependencyKind::Normal);
  dep.latest = latest;
  return dep;
}

// BEFORE mixes forms on purpose: a marker followed by a comment, a single-quoted item, a
// non-string 42, a table where an array belongs, an include-group entry, and a dotted Poetry
// group.
const char* BEFORE = R"([project]
name = "demo"
dependencies = [
    "requests[socks] >= 2.0,<3 ; python_version < '3.8'",  # http
    "urllib3 >= 1.26",
    'flask',
    "httpx",
    42,
]

[project.optional-dependencies]
s3 = ["boto3~=1.0", "pkg[s3]~=1.0"]
docs = { sphinx = "oops" }

[tool.uv]
dev-dependencies = ["pytest>=7.0"]

[dependency-groups]
dev = ["ruff==0.1.0", { include-group = "lint" }]
lint = ["requests>=2.0"]

[tool.poetry.dependencies]
python = "^3.9"
requests = "^2.0"   # caret
django = { version = "~4.2", optional = true }
flask = "*"
gitdep = { git = "https://example.invalid/x.git" }

[tool.poetry.dependencies.numpy]
version = ">=1.20"
optional = true

[tool.poetry.dev-dependencies]
pytest = "^7.0"

[tool.poetry.group.test.dependencies]
coverage = { version = "^6.0" }

[tool.poetry.group.inline]
dependencies = { ruff = "0.1.0" }
)";

TEST(PyprojectRewrite, EverySectionFormWithPreservedRanges) {
  auto after = R"([project]
name = "demo"
dependencies = [
    "requests[socks] >= 2.32.3; python_version < '3.8'",  # http
    "urllib3 >= 2.2.2",
    'flask',
    "httpx",
    42,
]

[project.optional-dependencies]
s3 = ["boto3~=1.34", "pkg[s3]~=1.5"]
docs = { sphinx = "oops" }

[tool.uv]
dev-dependencies = ["pytest>=8.3.2"]

[dependency-groups]
dev = ["ruff==0.6.1", { include-group = "lint" }]
lint = ["requests>=2.32.3"]

[tool.poetry.dependencies]
python = "^3.9"
requests = "^2.32.3"   # caret
django = { version = "~5.1", optional = true }
flask = "*"
gitdep = { git = "https://example.invalid/x.git" }

[tool.poetry.dependencies.numpy]
version = ">=2.0.1"
optional = true

[tool.poetry.dev-dependencies]
pytest = "^8.3.2"

[tool.poetry.group.test.dependencies]
coverage = { version = "^7.6" }

[tool.poetry.group.inline]
dependencies = { ruff = "0.6.1" }
)";
  // "requests" is kept twice, and the expected text uses 2.32.3, the first. "python" is kept too,
  // yet "^3.9" stays. "flask" and "gitdep" name no version, so they stay, while "boto3~=1.0" keeps
  // two segments and becomes "~=1.34".
  DependencyList kept = {
      candidate("requests", "2.32.3"), candidate("urllib3", "2.2.2"), candidate("flask", "3.0.3"),
      candidate("boto3", "1.34.0"),    candidate("pkg", "1.5"),       candidate("pytest", "8.3.2"),
      candidate("ruff", "0.6.1"),      candidate("django", "5.1"),    candidate("numpy", "2.0.1"),
      candidate("coverage", "7.6"),    candidate("gitdep", "1.0"),    candidate("python", "3.12.0"),
      candidate("requests", "9.9.9")};
  auto got = rewrite_text(BEFORE, kept, true);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(*got, after);
}

TEST(PyprojectRewrite, PinsWithoutPreservedRanges) {
  DependencyList kept = {candidate("requests", "2.32.3"), candidate("flask", "3.0.3"),
                         candidate("numpy", "2.0.1")};
  // Without preserved ranges, array items are pinned with "==" and Poetry strings take the bare
  // version. The unversioned 'flask' is written back double-quoted. Only these lines are searched
  // for, so the rest of the output is not checked here.
  auto got = rewrite_text(BEFORE, kept, false);
  ASSERT_TRUE(got) << got.error().message();
  for (const char* line :
       {"    \"requests[socks]==2.32.3; python_version < '3.8'\",  # http\n",
        "    \"flask==3.0.3\",\n", "lint = [\"requests==2.32.3\"]\n",
        "requests = \"2.32.3\"   # caret\n", "flask = \"3.0.3\"\n", "version = \"2.0.1\"\n"})
    EXPECT_NE(got->find(line), std::string::npos) << line << *got;
}

TEST(PyprojectRewrite, InlineSectionsAreRewrittenToo) {
  // "c<2" would shut out 3, so it is pinned as "c==3" even with preserved ranges.
  auto before =
      "project = { dependencies = [\"a>=1\"], optional-dependencies = { x = [\"b==1\"] } }\n"
      "dependency-groups = { dev = [\"c<2\"] }\n"
      "[tool]\npoetry = { dependencies = { d = \"^1\" }, group = { g = { dependencies = "
      "{ e = { version = \"1.0\" } } } } }\n";
  auto after =
      "project = { dependencies = [\"a>=2\"], optional-dependencies = { x = [\"b==2\"] } }\n"
      "dependency-groups = { dev = [\"c==3\"] }\n"
      "[tool]\npoetry = { dependencies = { d = \"^4\" }, group = { g = { dependencies = "
      "{ e = { version = \"5\" } } } } }\n";
  DependencyList kept = {candidate("a", "2"), candidate("b", "2"), candidate("c", "3"),
                         candidate("d", "4"), candidate("e", "5")};
  auto got = rewrite_text(before, kept, true);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(*got, after);
}

TEST(PyprojectRewrite, NothingKeptGivesTheSameText) {
  // With nothing kept, the output must equal the input byte for byte.
  auto got = rewrite_text(BEFORE, {}, true);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, BEFORE);
}

} // namespace
} // namespace bramix::plugins::pyproject
