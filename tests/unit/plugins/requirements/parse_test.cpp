#include "platform/text.hpp"
#include "plugins/requirements/requirements.hpp"

#include <gtest/gtest.h>

namespace bramix::plugins::requirements {
namespace {

TEST(RequirementsLine, ParsesNamesExtrasAndSpecs) {
  struct Case {
    const char* line;
    const char* name;
    const char* with_extras;
    const char* spec;
  } cases[] = {
      {"requests[socks]>=2.0 # needed", "requests", "requests[socks]", ">=2.0"},
      {"Django", "Django", "Django", "*"},
      {"  flask >= 2.0 , <3 ; python_version < '3.8'", "flask", "flask", ">= 2.0 , <3"},
      {"numpy==1.26.*", "numpy", "numpy", "==1.26.*"},
      {"pkg [s3] ~=1.0", "pkg", "pkg [s3]", "~=1.0"},
      {"a!=1", "a", "a", "!=1"},
      {"\xe3\x80\x80zope\xc2\xa0", "zope", "zope", "*"},
      // Versions in parentheses are read inside them.
      {"requests(>=2.0)", "requests", "requests", ">=2.0"},
      {"poetry (>=2.1.0,<3.0.0) ; python_version >= '3.9'", "poetry", "poetry", ">=2.1.0,<3.0.0"},
      {"pkg[s3] ( ~=1.0 )  # x", "pkg", "pkg[s3]", "~=1.0"},
      // Per-requirement options are not part of the spec, as pip splits them off.
      {"annotated-types==0.7.0     --hash=sha256:1f02 --hash=sha256:aff0", "annotated-types",
       "annotated-types", "==0.7.0"},
      {"click==7.0 ; python_version >= '3.8'\t--global-option=build", "click", "click", "==7.0"},
      {"flask >=2.0 --config-settings=editable_mode=compat", "flask", "flask", ">=2.0"},
      {"pkg-name>=1", "pkg-name", "pkg-name", ">=1"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_requirement_line(c.line);
    ASSERT_TRUE(parsed) << c.line;
    EXPECT_EQ(parsed->name, c.name) << c.line;
    EXPECT_EQ(parsed->name_with_extras, c.with_extras) << c.line;
    EXPECT_EQ(parsed->spec, c.spec) << c.line;
  }
}

TEST(RequirementsLine, SkipsLinesThatNameNoRequirement) {
  for (const char* line :
       {"", "   ", "# only a comment", "-r base.txt", "--index-url https://x", "-e .",
        "name @ https://example.invalid/x.whl", "[extra]", ">=1.0", "; python_version < '3'",
        // Direct references without blanks: the address may carry credentials.
        "name@https://x/y.whl", "private-lib@git+https://oauth2:TOKEN@gitlab.example.com/o/l.git",
        "clip@git+https://github.com/openai/CLIP.git", "pkg[x]@ file:///tmp/p.tar.gz",
        "pkg @git+https://h/p.git ; os_name == 'nt'", "  pkg\t@https://h/p.whl  # c",
        // A "(" never closed, or followed by more text, is no requirement.
        "requests(>=2.0", "requests (>=2.0) x", "  # x>=1",
        // Addresses and paths of archives or checkouts: no index version.
        "https://github.com/o/r/releases/download/v0.4.2/"
        "auto_gptq-0.4.2+cu117-cp310-cp310-win_amd64.whl; "
        "platform_system == \"Windows\"",
        "git+https://github.com/o/r.git@v1#egg=x", "git+ssh://git@h/o/r.git",
        "file:///tmp/x-1.0.tar.gz", "file:../x", "./test/packages/a-1.0.whl", "../b", "/abs/x.whl",
        "~/pkgs/c.whl", "  ./indented>=1", "svn+https://h/r#egg=y", "hg+http://h/r"})
    EXPECT_FALSE(parse_requirement_line(line)) << line;
}

Dependency candidate(const char* name, const char* latest) {
  auto dep = listed_dependency(name, "", DependencyKind::Normal);
  dep.latest = latest;
  return dep;
}

TEST(RequirementsLine, RewritesKeepingIndentationMarkerAndComment) {
  auto requests = candidate("requests", "2.32.3");
  struct Case {
    const char* line;
    bool preserve;
    const char* want;
  } cases[] = {
      {"requests >= 2.0 ; python_version < '3.8'  # pinned", true,
       "requests>= 2.32.3; python_version < '3.8' # pinned"},
      {"requests >= 2.0 ; python_version < '3.8'  # pinned", false,
       "requests==2.32.3; python_version < '3.8' # pinned"},
      {"  requests>=2.0,<3", true, "  requests>=2.32.3"},
      // "~=" keeps as many release segments as the old version had.
      {"\trequests[socks]~=2.0#x  ", true, "\trequests[socks]~=2.32 #x  "},
      {"requests~=1.4.2", true, "requests~=2.32.3"},
      {"requests~=1.4.2.1", true, "requests~=2.32.3.0"},
      // The first clause that bounds from below is kept wherever it stands.
      {"requests<3.0.0,>=2.0 ; os_name == 'nt'", true, "requests>=2.32.3; os_name == 'nt'"},
      {"requests < 3 , ~= 2.0.1  # tilde", true, "requests~= 2.32.3 # tilde"},
      {"requests!=2.1,==2.*", true, "requests==2.*"},
      {"requests[socks]>=2.0", false, "requests[socks]==2.32.3"},
      {"requests==2.0 ;", true, "requests==2.32.3;"},
      // Kept operators that would exclude the newest version pin it instead.
      {"requests<2  # old", true, "requests==2.32.3 # old"},
      {"requests<3,!=2.5", true, "requests==2.32.3"},
      {"requests[socks]!=2.0", true, "requests[socks]==2.32.3"},
      {"requests<=2.0", true, "requests<=2.32.3"},
      // A prefix match keeps its wildcard after as many release segments as before.
      {"requests==2.25.*", true, "requests==2.32.*"},
      {"requests==2.*  # major", true, "requests==2.* # major"},
      {"requests==1.2.3.*", true, "requests==2.32.3.*"},
      {"requests==2.25.*", false, "requests==2.32.3"},
      // Parentheses around the versions stay as they stood.
      {"requests(>=2.0)", true, "requests(>=2.32.3)"},
      {"requests (>=2.0,<3) ; os_name == 'nt'  # x", true,
       "requests (>=2.32.3); os_name == 'nt' # x"},
      {"requests ( ==2.25.* )", true, "requests ( ==2.32.* )"},
      {"requests(>=2.0)", false, "requests(==2.32.3)"},
      {"requests (<2)", true, "requests (==2.32.3)"},
      // Options stay after the requirement.
      {"requests>=2.0 --config-settings=a=b  # x", true,
       "requests>=2.32.3 --config-settings=a=b # x"},
      // Unpinned: with the prefix kept there is no version number to replace.
      {"requests", true, "requests"},
      {"requests[socks]  # any", true, "requests[socks]  # any"},
      {"requests>=", true, "requests>="},
      {"requests", false, "requests==2.32.3"},
      // Other packages and non-requirements stay byte for byte.
      {"urllib3>=1.26  # x", true, "urllib3>=1.26  # x"},
      {"  # requests>=1", true, "  # requests>=1"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(rewrite_requirement_line(c.line, requests, c.preserve), c.want) << c.line;

  auto not_looked_up = listed_dependency("requests", ">=2.0", DependencyKind::Normal);
  EXPECT_EQ(rewrite_requirement_line("requests>=2.0", not_looked_up, true), "requests>=2.0");
}

TEST(RequirementsFile, RewritesOnlyKeptLinesAndKeepsTheFinalLineFeedAsRead) {
  DependencyList kept = {candidate("a", "2.0"), candidate("b", "3.0"), candidate("a", "9.9")};
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"a>=1\r\nb>=1\r\n", "a>=2.0\nb>=3.0\n"},
      {"a>=1\nc>=1\r\nb==1", "a>=2.0\nc>=1\nb==3.0"},
      {"", ""},
      {"\n\n", "\n\n"},
      {"-r base.txt\n  a >= 1 # x\na==1 ; os_name == 'nt'\n",
       "-r base.txt\n  a>= 2.0 # x\na==2.0; os_name == 'nt'\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(rewrite_requirements(c.text, kept, true), c.want) << c.text;
}

TEST(RequirementsFile, JoinsContinuedLinesAsPipDoes) {
  struct Case {
    const char* text;
    std::vector<Entry> want;
  } cases[] = {
      {"a==1 \\\n    --hash=sha256:x \\\n    --hash=sha256:y\n    # via b\nc\n",
       {{0, 3, "a==1     --hash=sha256:x     --hash=sha256:y"},
        {3, 1, "    # via b"},
        {4, 1, "c"}}},
      // A comment line ends a continuation and never continues itself.
      {"a==1 \\\n# note \\\nb\n", {{0, 2, "a==1  # note \\"}, {2, 1, "b"}}},
      {"a==1 \\", {{0, 1, "a==1 "}}},
      {"a==1 \\ \nb", {{0, 1, "a==1 \\ "}, {1, 1, "b"}}},
      {"a\\\r\n>=1\r\n", {{0, 2, "a>=1"}}},
      {"", {}},
  };
  for (const auto& c : cases) {
    auto got = entries(text::split_lines(c.text));
    ASSERT_EQ(got.size(), c.want.size()) << c.text;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].first, c.want[i].first) << c.text;
      EXPECT_EQ(got[i].count, c.want[i].count) << c.text;
      EXPECT_EQ(got[i].text, c.want[i].text) << c.text;
    }
  }
}

TEST(RequirementsFile, HashesPinAnEntryAndContinuedEntriesKeepTheirLines) {
  DependencyList kept = {candidate("a", "2.0"), candidate("b", "3.0"), candidate("c", "4.0")};
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      // Hashes name the old release's files: the lines stay byte for byte.
      {"a==1.0 \\\n    --hash=sha256:x \\\n    --hash=sha256:y\n    # via c\n",
       "a==1.0 \\\n    --hash=sha256:x \\\n    --hash=sha256:y\n    # via c\n"},
      {"a==1.0 --hash sha256:x\nb==1.0\n", "a==1.0 --hash sha256:x\nb==3.0\n"},
      // Without hashes the first line is rewritten, the continuation and what follows kept.
      {"a>=1.0  \\\n    ; python_version >= '3.8'\nb==1 \\\n  --config-settings=x=y\n",
       "a>=2.0  \\\n    ; python_version >= '3.8'\nb==3.0 \\\n  --config-settings=x=y\n"},
      {"c==1.0 ; os_name == 'nt' \\\n    --global-option=build",
       "c==4.0; os_name == 'nt' \\\n    --global-option=build"},
      // A requirement split across lines is left alone rather than cut.
      {"a>=1.0,\\\n<2\nb=\\\n=1\n", "a>=1.0,\\\n<2\nb=\\\n=1\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(rewrite_requirements(c.text, kept, true), c.want) << c.text;

  EXPECT_EQ(
      hash_pinned("a==1 \\\n --hash=sha256:x\nb==1\nc==1 --hash=sha256:y\na==1 --hash=x\n", kept),
      (std::vector<std::string>{"a", "c"}));
  for (const char* text : {"a==1 --hash=sha256:x", "a==1 --hash sha256:x", "a==1\t--hash=x"})
    EXPECT_TRUE(carries_hashes(text)) << text;
  for (const char* text :
       {"a==1", "a==1 --global-option=--hash", "a==1 # --hash=x", "a==1 --hashes=x"})
    EXPECT_FALSE(carries_hashes(text)) << text;
}

} // namespace
} // namespace bramix::plugins::requirements
