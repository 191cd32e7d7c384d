// Compare and Releases links through the binary for the repository texts that registries really
// hold (npm's shorthands, ssh and http forms, "#readme", tree paths, a GitHub Releases address),
// and no link where it could lead nowhere: a repository off GitHub, an empty home page, or a
// version that is no plain version and no ref found on GitHub.

#include "e2e/support.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace bramix::e2e {
namespace {

using nlohmann::json;
using Links = std::vector<std::string>;

// The "SCM diff" and "Releases" links of each "### name" section of a Markdown report, each as
// "label url".
std::map<std::string, Links> compare_and_release_links(const std::string& md) {
  static const std::regex LINK(R"(^  - \[(SCM diff|Releases)\]\((.*)\)$)");
  std::map<std::string, Links> out;
  std::string section;
  std::istringstream lines(md);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("### ")) {
      section = line.substr(4);
      out[section];
      continue;
    }
    std::smatch match;
    if (!section.empty() && std::regex_match(line, match, LINK))
      out[section].push_back(match[1].str() + " " + match[2].str());
  }
  return out;
}

json crate(const json& repository) {
  return {{"json", {{"crate", {{"max_stable_version", "2.0.0"}, {"repository", repository}}}}}};
}

json pypi(const json& info) {
  json full = info;
  full["version"] = "2.0.0";
  return {{"json", {{"info", full}}}};
}

json npm(const json& repository, const std::string& latest = "2.0.0") {
  return {{"json", {{"dist-tags", {{"latest", latest}}}, {"repository", repository}}}};
}

json action(const std::string& tag) {
  return {{"json", {{"tag_name", tag}}}};
}

json ref_found(const std::string& full) {
  return {{"json", json::array({{{"ref", full}}})}};
}

std::string compare(const std::string& repo, const std::string& range) {
  return "SCM diff https://github.com/" + repo + "/compare/" + range;
}

std::string releases(const std::string& repo) {
  return "Releases https://github.com/" + repo + "/releases";
}

TEST(RepositoryLinksE2E, RegistryTextsGiveLinksThatLeadSomewhere) {
  struct Case {
    std::string name; // the dependency, its section in the report
    Links links;
  };
  const std::vector<Case> cases = {
      // Cargo: the crate document's `repository`.
      {"c-readme", {compare("o/readme", "1.0.0...2.0.0"), releases("o/readme")}},
      {"c-tree", {compare("o/tree", "1.0.0...2.0.0"), releases("o/tree")}},
      {"c-ssh", {compare("o/ssh", "1.0.0...2.0.0"), releases("o/ssh")}},
      {"c-ssh-plain", {compare("o/sshplain", "1.0.0...2.0.0"), releases("o/sshplain")}},
      {"c-http", {compare("o/http", "1.0.0...2.0.0"), releases("o/http")}},
      {"c-case", {compare("o/case", "1.0.0...2.0.0"), releases("o/case")}},
      {"c-shorthand", {compare("o/cgh", "1.0.0...2.0.0"), releases("o/cgh")}},
      {"c-gitlab", {}},
      {"c-empty", {}},
      // PyPI: the project's URLs, else its home page.
      {"py-releases", {compare("o/pyrel", "1.0.0...2.0.0"), releases("o/pyrel")}},
      {"py-source", {compare("o/pysrc", "1.0.0...2.0.0"), releases("o/pysrc")}},
      {"py-home-empty", {}},
      // npm: `repository` at the top of the document, a bare "owner/repo" being npm's own
      // shorthand for GitHub.
      {"n-short", {compare("o/nshort", "1.0.0...2.0.0"), releases("o/nshort")}},
      {"n-github", {compare("o/ngh", "1.0.0...2.0.0"), releases("o/ngh")}},
      {"n-ssh", {compare("o/nssh", "1.0.0...2.0.0"), releases("o/nssh")}},
      {"n-gitlab", {}},
      {"n-range", {releases("o/nrange")}},
      // A major version alone is a range: no tag is named "8".
      {"n-major", {releases("o/nmajor")}},
      // GitHub Actions: refs that are no plain version get a compare link only when found.
      {"octo/dev", {releases("octo/dev")}},
      {"octo/svc", {releases("octo/svc")}},
      {"octo/found", {compare("octo/found", "dev...v1.0.0"), releases("octo/found")}},
  };

  json routes = {
      {"/api/v1/crates/c-readme", crate("https://github.com/o/readme#readme")},
      {"/api/v1/crates/c-tree", crate("https://github.com/o/tree/tree/main/packages/x")},
      {"/api/v1/crates/c-ssh", crate("git+ssh://git@github.com/o/ssh.git")},
      {"/api/v1/crates/c-ssh-plain", crate("ssh://git@github.com/o/sshplain")},
      {"/api/v1/crates/c-http", crate("http://github.com/o/http")},
      {"/api/v1/crates/c-case", crate("https://GitHub.COM/o/case.git")},
      {"/api/v1/crates/c-shorthand", crate("github:o/cgh")},
      {"/api/v1/crates/c-gitlab", crate("https://gitlab.com/o/r")},
      {"/api/v1/crates/c-empty", crate("")},
      {"/pypi/py-releases/json",
       pypi({{"project_urls", {{"GitHub Releases", "https://github.com/o/pyrel/releases"}}}})},
      {"/pypi/py-source/json",
       pypi({{"project_urls", {{"Source", "https://github.com/o/pysrc.git#readme"}}}})},
      {"/pypi/py-home-empty/json", pypi({{"home_page", ""}})},
      {"/n-short", npm("o/nshort")},
      {"/n-github", npm("github:o/ngh")},
      {"/n-ssh", npm({{"type", "git"}, {"url", "git+ssh://git@github.com/o/nssh.git"}})},
      {"/n-gitlab", npm("gitlab:o/r")},
      {"/n-range", npm("https://github.com/o/nrange", "3.0.0")},
      {"/n-major", npm("https://github.com/o/nmajor", "10.17.0")},
      {"/repos/octo/dev/releases/latest", action("v1.0.0")},
      {"/repos/octo/svc/releases/latest", action("service-v3")},
      {"/repos/octo/found/releases/latest", action("v1.0.0")},
      {"/repos/octo/found/git/matching-refs/heads/dev", ref_found("refs/heads/dev")},
      {"/repos/octo/found/git/matching-refs/tags/v1.0.0", ref_found("refs/tags/v1.0.0")},
  };
  TempDir tree;
  tree.write("Cargo.toml", "[package]\nname = \"app\"\nversion = \"0.1.0\"\n\n[dependencies]\n"
                           "c-readme = \"1.0.0\"\nc-tree = \"1.0.0\"\nc-ssh = \"1.0.0\"\n"
                           "c-ssh-plain = \"1.0.0\"\nc-http = \"1.0.0\"\nc-case = \"1.0.0\"\n"
                           "c-shorthand = \"1.0.0\"\nc-gitlab = \"1.0.0\"\nc-empty = \"1.0.0\"\n");
  tree.write("requirements.txt", "py-releases==1.0.0\npy-source==1.0.0\npy-home-empty==1.0.0\n");
  tree.write("package.json", json{{"dependencies",
                                   {{"n-short", "^1.0.0"},
                                    {"n-github", "^1.0.0"},
                                    {"n-ssh", "^1.0.0"},
                                    {"n-gitlab", "^1.0.0"},
                                    {"n-range", "1.x || >=2.0.0 <2.3.0"},
                                    {"n-major", "8"}}}}
                                 .dump());
  tree.write(".github/workflows/ci.yml", "on: push\njobs:\n  a:\n    runs-on: x\n    steps:\n"
                                         "      - uses: octo/dev@dev\n"
                                         "      - uses: octo/svc@service-v2\n"
                                         "      - uses: octo/found@dev\n");
  TempDir scripts;
  scripts.write("script.json", json{{"routes", routes}}.dump());
  scripts.write("bin/cargo", "#!/bin/sh\nexit 1\n");
  fs::permissions(scripts.path() / "bin/cargo", fs::perms::owner_all);
  FakeServer services(scripts.path() / "script.json");
  EnvMap env = {{"PATH", (scripts.path() / "bin").string() + ":/usr/bin:/bin"}};
  for (const char* name : {"BRAMIX_NPM_REGISTRY_URL", "BRAMIX_CRATES_API_URL", "BRAMIX_PYPI_URL",
                           "BRAMIX_GITHUB_API_URL"})
    env[name] = services.url();
  auto run = run_bramix(tree.path(), {"report"}, env);
  ASSERT_EQ(run.status, 0) << run.err;
  std::string md = tree.read("bramix-report.md");
  std::map<std::string, Links> found = compare_and_release_links(md);
  for (const Case& c : cases) {
    ASSERT_TRUE(found.contains(c.name)) << c.name << "\n" << md;
    EXPECT_EQ(found[c.name], c.links) << c.name;
  }
}

} // namespace
} // namespace bramix::e2e
