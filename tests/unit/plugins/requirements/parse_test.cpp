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
      {"name@https://x/y.whl", "name@https://x/y.whl", "name@https://x/y.whl", "*"},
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
  for (const char* line : {"", "   ", "# only a comment", "-r base.txt", "--index-url https://x",
                           "-e .", "name @ https://example.invalid/x.whl", "[extra]", ">=1.0",
                           "; python_version < '3'", "  # x>=1"})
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
      {"\trequests[socks]~=2.0#x  ", true, "\trequests[socks]~=2.32.3 #x  "},
      {"requests[socks]>=2.0", false, "requests[socks]==2.32.3"},
      {"requests==2.0 ;", true, "requests==2.32.3;"},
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

} // namespace
} // namespace bramix::plugins::requirements
