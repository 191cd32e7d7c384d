#include "plugins/pyproject/pyproject.hpp"

#include <gtest/gtest.h>

namespace bramix::plugins::pyproject {
namespace {

TEST(Pep508, SplitsNameAndSpec) {
  struct Case {
    const char* text;
    const char* name;
    const char* spec;
  } cases[] = {
      {"requests[socks] >= 2.0 ; python_version < '3.8'", "requests", ">= 2.0"},
      {"requests", "requests", "*"},
      {">=1.0", "", ">=1.0"},
      {"requests>=2.0,<3", "requests", ">=2.0,<3"},
      {"pkg[s3]~=1.0", "pkg", "~=1.0"},
      {"name[[>=1", "name", ">=1"},
      {"  foo  ; os_name == 'nt'", "foo", "*"},
      {"bar[x, y]", "bar", "*"},
      {"zope.interface!=5.0", "zope.interface", "!=5.0"},
      // Versions in parentheses, as Poetry 2 writes them, with or without the blank.
      {"poetry (>=2.1.0,<3.0.0)", "poetry", ">=2.1.0,<3.0.0"},
      {"requests(>=2.0)", "requests", ">=2.0"},
      {"requests[socks] ( >= 2.0 ) ; python_version < '3.8'", "requests", ">= 2.0"},
      {"pkg ()", "pkg", "*"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_pep508(c.text);
    ASSERT_TRUE(parsed) << c.text;
    EXPECT_EQ(parsed->first, c.name) << c.text;
    EXPECT_EQ(parsed->second, c.spec) << c.text;
  }
  // Direct references name no version to look up, with or without blanks around the "@".
  for (const char* text :
       {"", "  ", "[x]", "; python_version < '3'", "pkg @ https://example.invalid/pkg.whl",
        "pkg[x]@git+https://example.invalid/pkg.git@v1 ; os_name == 'nt'",
        "pkg@ file:///tmp/pkg-1.0.tar.gz", "pkg @https://h/p?v=1",
        // A "(" never closed, or followed by more than blanks, is no requirement.
        "requests(>=2.0", "requests (>=2.0) extra", "requests (>=2.0))"})
    EXPECT_FALSE(parse_pep508(text)) << text;
}

struct Listed {
  std::string name;
  std::string current;
  DependencyKind kind;
  bool operator==(const Listed&) const = default;
};

std::vector<Listed> listed(std::string_view text) {
  auto deps = list_text(text);
  EXPECT_TRUE(deps) << (deps ? "" : deps.error().message());
  std::vector<Listed> out;
  if (deps)
    for (const auto& d : *deps)
      out.push_back({d.name, d.current, d.kind});
  return out;
}

using K = DependencyKind;

TEST(PyprojectListing, ReadsTheSevenSectionsInOrder) {
  // Written in the reverse of listing order: the order comes from the sections, not the file.
  auto text = R"([tool.poetry.group.test.dependencies]
pytest = "^8.0"
[tool.poetry.group.dev.dependencies]
black = { version = "^24.1" }
[tool.poetry.dev-dependencies]
mypy = "^1.0"
foo = { version = '^1.0', optional = true }
[tool.poetry.dependencies]
python = '^3.9'
requests = "^2.0"
bar = { git = 'https://example.invalid/bar.git' }
baz = { version = "1.0", optional = false }
[tool.poetry.dependencies.django]
version = ">=4.2"
optional = true
[dependency-groups]
test = ["coverage>=7"]
Dev = ["ruff"]
dev = ["pre-commit>=3", { include-group = "test" }]
[tool.uv]
dev-dependencies = ["uv-dev>=1"]
[project]
name = "x"
dependencies = ["requests[socks] >= 2.0 ; python_version < '3.8'", "  ", 42, "httpx"]
[project.optional-dependencies]
z = ["zz==1"]
a = ["aa>=1", "[x]"]
)";
  std::vector<Listed> want = {
      {"requests", ">= 2.0", K::Normal}, {"httpx", "*", K::Normal},
      {"aa", ">=1", K::Optional},        {"zz", "==1", K::Optional},
      {"uv-dev", ">=1", K::Dev},         {"ruff", "*", K::Optional},
      {"pre-commit", ">=3", K::Dev},     {"coverage", ">=7", K::Optional},
      {"baz", "1.0", K::Normal},         {"django", ">=4.2", K::Optional},
      {"requests", "^2.0", K::Normal},   {"foo", "^1.0", K::Optional},
      {"mypy", "^1.0", K::Dev},          {"black", "^24.1", K::Dev},
      {"pytest", "^8.0", K::Optional},
  };
  EXPECT_EQ(listed(text), want);
}

TEST(PyprojectListing, InlineSectionsAndWrongShapes) {
  auto text =
      R"(project = { dependencies = ["a>=1"], optional-dependencies = { o = ["b"], bad = "c" } }
dependency-groups = "not a table"
[tool]
uv = { dev-dependencies = "not an array" }
poetry = { dependencies = { c = "~1.2", d = 3 }, group = { g = { dependencies = { e = "1" } }, h = 1 } }
)";
  std::vector<Listed> want = {{"a", ">=1", K::Normal},
                              {"b", "*", K::Optional},
                              {"c", "~1.2", K::Normal},
                              {"e", "1", K::Optional}};
  EXPECT_EQ(listed(text), want);
}

TEST(PyprojectDetect, NeedsOneOfTheSectionKeys) {
  EXPECT_TRUE(declares_dependencies("[project]\ndependencies = 1\n"));
  EXPECT_TRUE(declares_dependencies("[tool.poetry.group]\n"));
  EXPECT_TRUE(declares_dependencies("dependency-groups = {}\n"));
  EXPECT_FALSE(declares_dependencies("[project]\nname = 'x'\n[tool.black]\n"));
  EXPECT_FALSE(declares_dependencies("[project\ndependencies = []\n"));
  EXPECT_FALSE(list_text("[project\n"));
}

Dependency candidate(const char* name, const char* latest) {
  auto dep = listed_dependency(name, "", DependencyKind::Normal);
  dep.latest = latest;
  return dep;
}

TEST(PyprojectRewrite, ArrayItems) {
  DependencyList kept = {candidate("requests", "2.32.3"),   candidate("urllib3", "2.2.2"),
                         candidate("pkg", "1.5"),           candidate("requests", "9.9"),
                         candidate("mypy", "1.11.1"),       candidate("langchain-core", "1.0.3"),
                         candidate("calver", "2024-01-15"), candidate("alpha", "3.1.0"),
                         candidate("beta", "3.1.0"),        candidate("autopep8", "3.1.2"),
                         candidate("short", "3"),           candidate("poetry", "2.2.1"),
                         candidate("protobuf", "8.1.0"),    candidate("wild", "3.1.2")};
  struct Case {
    const char* item;
    bool preserve;
    std::optional<std::string> want;
  } cases[] = {
      {"requests>=2.0,<3", true, "requests>=2.32.3"},
      {"urllib3 >= 1.26", true, "urllib3 >= 2.2.2"},
      {"pkg[s3]~=1.0", true, "pkg[s3]~=1.5"},
      // The marker stays as written, after the new requirement.
      {"requests>=2.0; python_version<'3.8'", true, "requests>=2.32.3; python_version<'3.8'"},
      {"requests[socks] >= 2.0,<3 ; python_version < '3.8'", true,
       "requests[socks] >= 2.32.3; python_version < '3.8'"},
      {"requests[socks]>=2.0; python_version<'3.8'", false,
       "requests[socks]==2.32.3; python_version<'3.8'"},
      {"requests;os_name=='nt'", false, "requests==2.32.3;os_name=='nt'"},
      {"requests", false, "requests==2.32.3"},
      // Kept operators that would exclude the newest version pin it instead.
      {"mypy<1", true, "mypy==1.11.1"},
      {"beta<2,!=1.5", true, "beta==3.1.0"},
      // The first clause that bounds from below is kept wherever it stands: uv and pdm write
      // the upper bound first.
      {"alpha>=1.0,<2", true, "alpha>=3.1.0"},
      {"beta<2,>=1.0", true, "beta>=3.1.0"},
      {"langchain-core<1.0.0,>=0.3.72", true, "langchain-core>=1.0.3"},
      {"beta[x] < 2 , >= 1.0 ; os_name == 'nt'", true, "beta[x] >= 3.1.0; os_name == 'nt'"},
      {"beta<2,>1.0", true, "beta==3.1.0"},
      {"beta!=1.5,===1.0", true, "beta===3.1.0"},
      // "~=" keeps the old version's number of release segments, cut or padded.
      {"autopep8~=2.0", true, "autopep8~=3.1"},
      {"autopep8<4,~=1.4.2", true, "autopep8~=3.1.2"},
      {"short~=1.4.2", true, "short~=3.0.0"},
      {"mypy[reports] <1 ; python_version >= '3.9'", true,
       "mypy[reports]==1.11.1; python_version >= '3.9'"},
      {"mypy!=1.11.1", true, "mypy==1.11.1"},
      {"mypy<=1.0", true, "mypy<=1.11.1"},
      {"mypy~=0.9", true, "mypy~=1.11"},
      // A newest version outside PEP 440 gives nothing to judge the kept operators by.
      {"calver<2024", true, "calver<2024-01-15"},
      // Direct references name no version: never rewritten.
      {"requests @ https://example.invalid/requests-2.0.tar.gz", false, std::nullopt},
      // Without a version number there is nothing to keep a prefix of.
      {"requests", true, std::nullopt},
      {"requests[socks]", true, std::nullopt},
      {"requests>=; python_version<'3.8'", true, std::nullopt},
      {"requests; python_version >= '3.8'", true, std::nullopt},
      {"flask>=1", true, std::nullopt},
      {"[x]", true, std::nullopt},
      // A prefix match keeps its wildcard after as many release segments as before.
      {"wild==2.25.*", true, "wild==3.1.*"},
      {"wild==2.*", true, "wild==3.*"},
      {"wild == 1.2.3.* ; os_name == 'nt'", true, "wild == 3.1.2.*; os_name == 'nt'"},
      {"wild==2.25.*", false, "wild==3.1.2"},
      {"wild!=2.*", true, "wild==3.1.2"},
      {"calver==2023.*", true, "calver==2024-01-15"},
      // Parentheses around the versions stay as they stood, blank included.
      {"poetry (>=2.1.0,<3.0.0)", true, "poetry (>=2.2.1)"},
      {"poetry (>=2.1.0,<3.0.0)", false, "poetry (==2.2.1)"},
      {"protobuf (>=7.34.1,<8.0.0)", true, "protobuf (>=8.1.0)"},
      {"poetry(>=2.1)", true, "poetry(>=2.2.1)"},
      {"poetry[x] ( <2, >=1 ) ;os_name=='nt'", true, "poetry[x] ( >=2.2.1 );os_name=='nt'"},
      {"poetry (<2)", true, "poetry (==2.2.1)"},
      {"wild (==2.25.*)", true, "wild (==3.1.*)"},
      {"poetry ()", true, std::nullopt},
      {"poetry ()", false, "poetry (==2.2.1)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(rewrite_pep508(c.item, kept, c.preserve), c.want) << c.item;
}

TEST(PyprojectRewrite, PoetryVersions) {
  EXPECT_EQ(version_with_preserved_prefix("^2.0", "2.32.3", true), "^2.32.3");
  EXPECT_EQ(version_with_preserved_prefix("^2.0", "2.32.3", false), "2.32.3");
  EXPECT_EQ(rewrite_poetry_version(">=1.0,<2", "3.1", true), ">=3.1");
  EXPECT_EQ(rewrite_poetry_version("1.0", "3.1", true), "3.1");
  EXPECT_EQ(rewrite_poetry_version("*", "3.1", true), std::nullopt);
  EXPECT_EQ(rewrite_poetry_version("*", "3.1", false), "3.1");
  // Kept operators must admit the newest version by Poetry's meaning, else it is pinned exactly.
  EXPECT_EQ(rewrite_poetry_version("<0.28", "0.28.1", true), "0.28.1");
  EXPECT_EQ(rewrite_poetry_version("~0.27", "0.28.1", true), "~0.28.1");
  EXPECT_EQ(rewrite_poetry_version(">=1,<2 || ^3", "4.0", true), ">=4.0");
  EXPECT_EQ(rewrite_poetry_version("!=1.0", "3.1", true), "3.1");
  EXPECT_EQ(rewrite_poetry_version("<2024", "2024-01-15", true), "<2024-01-15");
  // The clause that bounds from below is kept wherever it stands; "~=" keeps its precision.
  EXPECT_EQ(rewrite_poetry_version("<2,>=1.0", "3.1", true), ">=3.1");
  EXPECT_EQ(rewrite_poetry_version("~=2.0", "3.1.2", true), "~=3.1");
  // A prefix match, bare or after "==", keeps its wildcard and its number of release segments.
  EXPECT_EQ(rewrite_poetry_version("1.15.*", "3.1.2", true), "3.1.*");
  EXPECT_EQ(rewrite_poetry_version("==2.25.*", "3.1.2", true), "==3.1.*");
  EXPECT_EQ(rewrite_poetry_version("2.*", "3.1.2", true), "3.*");
  EXPECT_EQ(rewrite_poetry_version("1.15.*", "3.1.2", false), "3.1.2");
  EXPECT_EQ(rewrite_poetry_version("1!2.*", "1!3.1.2", true), "1!3.*");
}

} // namespace
} // namespace bramix::plugins::pyproject
