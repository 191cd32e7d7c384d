/*
 * Runs analyze_dependency and build_dependency_reports against fake registry and GitHub services,
 * one test per ecosystem branch. It checks the links, semver impact, security lines and
 * supply-chain delta that each report carries. Every test first registers canned answers on the
 * shared server, then runs the async analysis through run, and finally inspects both the report
 * and the requests the server logged. That request log is how the tests prove request counts,
 * sharing of repeated lookups and the in-flight limit. The fixture points PATH at a missing
 * directory, so any Cargo scan started here cannot find a cargo executable.
 */
#include "report/analysis.hpp"
#include "report/cargo_tree.hpp"
#include "report/versions.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace bramix::report {
namespace {

using fake::Answer;
using testing::ref_found;
using testing::refs_target;
using testing::run;
using Links = std::vector<std::pair<std::string, std::string>>;
using Strings = std::vector<std::string>;

// Flattens LinkRef values to label/url pairs, so that whole link lists compare with one EXPECT_EQ
// and print readably when they differ.
Links links(const std::vector<LinkRef>& list) {
  Links out;
  for (const LinkRef& link : list)
    out.emplace_back(link.label, link.url);
  return out;
}

// Builds a normal-kind dependency with a chosen latest version. A nullopt latest exercises the
// case where the report's latest falls back to the current requirement.
Dependency candidate(std::string name, std::string current, std::optional<std::string> latest) {
  Dependency d = listed_dependency(std::move(name), std::move(current), DependencyKind::Normal);
  d.latest = std::move(latest);
  return d;
}

// The four security links expected for an npm package, in this order, with the name appended
// unescaped to each URL.
const Links NPM_SECURITY(std::string_view name) {
  std::string n(name);
  return {{"deps.dev", "https://deps.dev/npm/" + n},
          {"OSV", "https://osv.dev/list?ecosystem=npm&q=" + n},
          {"Snyk", "https://security.snyk.io/package/npm/" + n},
          {"Socket", "https://socket.dev/npm/package/" + n}};
}

// No `cargo` on the search path: a Cargo analysis that fills the findings cell fills it with
// the scan's failure line.
class BranchTest : public testing::FakeServicesTest {
protected:
  void SetUp() override {
    FakeServicesTest::SetUp();
    const char* path = std::getenv("PATH");
    // Keeps the old PATH, empty when unset, so TearDown can restore it for later tests.
    old_path_ = path ? path : "";
    ::setenv("PATH", "/nonexistent-bramix-dir", 1);
  }
  void TearDown() override {
    ::setenv("PATH", old_path_.c_str(), 1);
    FakeServicesTest::TearDown();
  }
  std::string old_path_;

  // Runs one analyze_dependency call through run and hands back the finished report.
  DependencyReport analyse(std::string ecosystem, Dependency dependency) {
    return run<DependencyReport>([&] { return analyze_dependency(ecosystem, dependency); });
  }
};

// The repository URL carries a git+ prefix and a .git suffix. The expected links show both are
// stripped before the compare and Releases URLs are built. The two version entries differ by one
// added dependency (b) and one changed requirement (a).
TEST_F(BranchTest, NpmReadsThePackageDocumentOnce) {
  server.add("/left-pad", Answer::json(R"({"name":"left-pad","repository":{"type":"git",
               "url":"git+https://github.com/o/lp.git"},"homepage":"https://lp.example",
               "versions":{"1.0.0":{"dependencies":{"a":"^1"}},
               "2.0.0":{"dependencies":{"a":"^2","b":"^1"}}}})"));
  // Only the v-prefixed tags are registered, so the compare link reads v1.0.0...v2.0.0.
  server.add(refs_target("o/lp", "tags", "v1.0.0"), ref_found("tags", "v1.0.0"));
  server.add(refs_target("o/lp", "tags", "v2.0.0"), ref_found("tags", "v2.0.0"));
  DependencyReport report = analyse("npm", candidate("left-pad", "^1.0.0", "2.0.0"));
  EXPECT_EQ(report.name, "left-pad");
  EXPECT_EQ(report.current, "^1.0.0");
  EXPECT_EQ(report.latest, "2.0.0");
  EXPECT_EQ(report.semver_impact, "breaking");
  EXPECT_EQ(links(report.diff_links),
            (Links{{"SCM diff", "https://github.com/o/lp/compare/v1.0.0...v2.0.0"},
                   {"npm package", "https://www.npmjs.com/package/left-pad"}}));
  // Releases on the canonical URL: "git+https://…/lp.git/releases" opens nowhere.
  EXPECT_EQ(links(report.changelog_links), (Links{{"Releases", "https://github.com/o/lp/releases"},
                                                  {"Homepage", "https://lp.example"}}));
  EXPECT_EQ(links(report.security_links), NPM_SECURITY("left-pad"));
  EXPECT_TRUE(report.security_findings.empty());
  EXPECT_EQ(report.supply_chain.added, (Strings{"b@^1"}));
  EXPECT_EQ(report.supply_chain.changed, (Strings{"a: ^1 -> ^2"}));
  EXPECT_TRUE(report.supply_chain.removed.empty());
  EXPECT_FALSE(report.supply_chain.note);
  // The same package document feeds both the links and the per-version dependency lists, so it is
  // fetched once.
  EXPECT_EQ(server.requests_to("/left-pad").size(), 1U);
}

// Six packages of one repository share the same owner/repo and the same version pair, so each tag
// lookup should be made only once for the whole batch.
TEST_F(BranchTest, ARepositorySharedByManyPackagesIsAskedOnce) {
  std::vector<Dependency> deps;
  for (int i = 0; i < 6; ++i) {
    std::string name = "@mono/p" + std::to_string(i);
    server.add("/" + name, Answer::json(R"({"repository":"https://github.com/o/mono"})"));
    deps.push_back(candidate(name, "^1.0.0", "1.1.0"));
  }
  // The 100 ms delays keep the lookups for the current version in flight while the other analyses
  // reach the same refs. Sharing must therefore cover requests still pending, not only finished
  // ones.
  server.add(refs_target("o/mono", "tags", "v1.0.0"), ref_found("tags", "v1.0.0").delay(100));
  server.add(refs_target("o/mono", "tags", "v1.1.0"), ref_found("tags", "v1.1.0"));
  // GitHub answers a name that matches nothing with an empty list.
  server.add(refs_target("o/mono", "tags", "1.0.0"), Answer::json("[]").delay(100));
  server.add(refs_target("o/mono", "tags", "1.1.0"), Answer::json("[]"));
  auto reports =
      run<std::vector<DependencyReport>>([&] { return build_dependency_reports(deps, "npm"); });
  ASSERT_EQ(reports.size(), 6U);
  for (const DependencyReport& report : reports)
    EXPECT_EQ(links(report.diff_links).at(0),
              (std::pair<std::string, std::string>{
                  "SCM diff", "https://github.com/o/mono/compare/v1.0.0...v1.1.0"}));
  // Both the bare and the v-prefixed tag names are tried, each exactly once across all six
  // analyses.
  for (const auto& target :
       {refs_target("o/mono", "tags", "1.0.0"), refs_target("o/mono", "tags", "v1.0.0"),
        refs_target("o/mono", "tags", "1.1.0"), refs_target("o/mono", "tags", "v1.1.0")})
    EXPECT_EQ(server.requests_to(target).size(), 1U) << target;
}

// The first answer is a 500, and the retry gets a GitLab repository with trailing slashes plus a
// bump from no dependencies to one.
TEST_F(BranchTest, NpmDocumentThatFailsOnceThenAnswers) {
  server.add_sequence("/@s/pkg", {Answer::with(500, "oops"),
                                  Answer::json(R"({"repository":"https://gitlab.com/s/pkg//",
                                    "versions":{"1.0.0":{},"1.1.0":{"dependencies":{"x":"1"}}}})")});
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  // The ecosystem spelled NPM still takes the npm branch. The captured streams must stay empty, so
  // the failed first try prints nothing.
  DependencyReport report = analyse("NPM", candidate("@s/pkg", "~1.0.0", "1.1.0"));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(links(report.diff_links),
            (Links{{"npm package", "https://www.npmjs.com/package/@s/pkg"}}));
  // A repository off GitHub has no Releases page to link.
  EXPECT_EQ(links(report.changelog_links), Links{});
  EXPECT_EQ(report.supply_chain.added, (Strings{"x@1"}));
  // Two requests: the failed try and the retry that succeeded.
  EXPECT_EQ(server.requests_to("/@s/pkg").size(), 2U);
}

// A repository object without a url, or a bare number, counts as no repository. The requirement
// "*" has no version core, so the impact is unknown and the delta falls back to the generic note.
TEST_F(BranchTest, NpmWithoutRepositoryOrVersionCore) {
  server.add("/nourl", Answer::json(R"({"repository":{"type":"git"},"versions":{}})"));
  server.add("/number", Answer::json(R"({"repository":7})"));
  for (const char* name : {"nourl", "number"}) {
    DependencyReport report = analyse("npm", candidate(name, "*", "2.0.0"));
    EXPECT_EQ(links(report.diff_links),
              (Links{{"npm package", "https://www.npmjs.com/package/" + std::string(name)}}));
    EXPECT_TRUE(report.changelog_links.empty());
    EXPECT_EQ(report.semver_impact, "unknown");
    EXPECT_EQ(report.supply_chain.note,
              "Supply-chain delta unavailable for this ecosystem/dependency.");
  }
  // An invalid document: no links of its own, and nothing compared.
  server.add("/invalid", Answer::json(R"({"versions":{"1.0.0":{"dependencies":{"a":1}}},
                                          "repository":"https://github.com/o/i"})"));
  // The dependency value 1 is a number, not a string. The note then names the current version as
  // unreadable.
  DependencyReport report = analyse("npm", candidate("invalid", "1.0.0", "1.0.1"));
  EXPECT_TRUE(report.changelog_links.empty());
  EXPECT_EQ(report.supply_chain.note,
            "Could not compare dependencies: invalid 1.0.0 could not be read.");
  // No tag lookup is sent for this document, even though it names a GitHub repository.
  EXPECT_TRUE(server.requests_to("/repos/o/i/git/matching-refs/tags/1.0.0").empty());
}

// The crate's repository ends in a double slash that is trimmed before links are built. Version
// dependency lists come from the separate per-version endpoints.
TEST_F(BranchTest, CargoCrateWithRepositoryAndHomepage) {
  server.add(
      "/api/v1/crates/serde",
      Answer::json(R"({"crate":{"id":"serde","repository":"https://github.com/serde-rs/serde//",
               "homepage":"https://serde.rs"},"versions":[]})"));
  server.add(refs_target("serde-rs/serde", "tags", "v1.0.100"), ref_found("tags", "v1.0.100"));
  server.add(refs_target("serde-rs/serde", "tags", "v1.0.200"), ref_found("tags", "v1.0.200"));
  server.add("/api/v1/crates/serde/1.0.100/dependencies",
             Answer::json(R"({"dependencies":[{"crate_id":"serde_derive","req":"=1.0.100"}]})"));
  server.add("/api/v1/crates/serde/1.0.200/dependencies",
             Answer::json(R"({"dependencies":[{"crate_id":"serde_derive","req":"=1.0.200"}]})"));
  // The findings cell is process-wide and may already hold a result from an earlier test. The
  // exact failure line is therefore checked only when this analysis is the one that fills it.
  bool fresh_cell = CARGO_ARCHIVED_FINDINGS.get() == nullptr;
  DependencyReport report = analyse("Cargo", candidate("serde", "1.0.100", "1.0.200"));
  Findings cell = run<Findings>([] { return plugin_security_findings("Cargo"); });
  if (fresh_cell) { // no cargo on the search path
    EXPECT_EQ(cell,
              (Findings{"Could not evaluate full Cargo dependency tree maintenance status."}));
  }
  EXPECT_EQ(links(report.diff_links),
            (Links{{"SCM diff", "https://github.com/serde-rs/serde/compare/v1.0.100...v1.0.200"},
                   {"crates.io", "https://crates.io/crates/serde"}}));
  EXPECT_EQ(links(report.changelog_links),
            (Links{{"Releases", "https://github.com/serde-rs/serde/releases"},
                   {"Homepage", "https://serde.rs"}}));
  EXPECT_EQ(links(report.security_links),
            (Links{{"deps.dev", "https://deps.dev/cargo/serde"},
                   {"OSV", "https://osv.dev/list?ecosystem=crates.io&q=serde"},
                   {"RustSec advisories", "https://rustsec.org/advisories/"}}));
  // The report carries whatever tree-wide findings the cell holds, the same value the plugin call
  // returns.
  EXPECT_EQ(report.security_findings, cell);
  EXPECT_FALSE(cell.empty());
  EXPECT_EQ(report.supply_chain.changed, (Strings{"serde_derive: =1.0.100 -> =1.0.200"}));
}

// A 404 for the crate document drops only the repository-derived links; the crates.io page and the
// three security links remain.
TEST_F(BranchTest, CargoCrateWhoseLookupFails) {
  server.add("/api/v1/crates/gone", Answer::with(404, R"({"errors":[]})"));
  server.add("/api/v1/crates/gone/2.0.0/dependencies",
             Answer::json(R"({"dependencies":[{"crate_id":"libc","req":"^0.2"}]})"));
  // "^1" has the core "1", which is no known release. The comparison stops before the target's
  // dependencies endpoint is asked, as the last check confirms.
  DependencyReport report = analyse("cargo", candidate("gone", "^1", "2.0.0"));
  EXPECT_EQ(links(report.diff_links), (Links{{"crates.io", "https://crates.io/crates/gone"}}));
  EXPECT_TRUE(report.changelog_links.empty());
  EXPECT_EQ(report.security_links.size(), 3U);
  // The current core "1" is no release the registry knows: nothing is compared.
  EXPECT_TRUE(report.supply_chain.added.empty());
  EXPECT_EQ(report.supply_chain.note, "Could not compare dependencies: gone 1 could not be read.");
  EXPECT_TRUE(server.requests_to("/api/v1/crates/gone/2.0.0/dependencies").empty());
}

// The Source entry of project_urls supplies the repository, and "Release notes" becomes the
// Changelog link. The home page is not listed.
TEST_F(BranchTest, PypiSearchesTheProjectLinks) {
  server.add("/pypi/Django/json",
             Answer::json(R"({"info":{"home_page":"https://www.djangoproject.com/",
               "project_urls":{"Documentation":"https://docs.djangoproject.com/",
                 "Source":"https://github.com/django/django",
                 "Release notes":"https://docs.djangoproject.com/en/stable/releases/"}}})"));
  server.add(refs_target("django/django", "tags", "4.0"), ref_found("tags", "4.0"));
  server.add(refs_target("django/django", "tags", "5.0"), ref_found("tags", "5.0"));
  server.add(
      "/pypi/Django/4.0/json",
      Answer::json(R"J({"info":{"requires_dist":["asgiref (>=3.3.2)","sqlparse>=0.2.2"]}})J"));
  server.add(
      "/pypi/Django/5.0/json",
      Answer::json(R"J({"info":{"requires_dist":["asgiref (>=3.7.0)","sqlparse>=0.3.1"]}})J"));
  // "requirements" routes to the PyPI branch. The core of "==4.0" is 4.0, and only bare tags are
  // registered, so the compare reads 4.0...5.0.
  DependencyReport report = analyse("requirements", candidate("Django", "==4.0", "5.0"));
  EXPECT_EQ(links(report.diff_links),
            (Links{{"SCM diff", "https://github.com/django/django/compare/4.0...5.0"},
                   {"PyPI package", "https://pypi.org/project/Django/"}}));
  EXPECT_EQ(links(report.changelog_links),
            (Links{{"Releases", "https://github.com/django/django/releases"},
                   {"Changelog", "https://docs.djangoproject.com/en/stable/releases/"}}));
  EXPECT_EQ(links(report.security_links),
            (Links{{"deps.dev", "https://deps.dev/pypi/Django"},
                   {"OSV", "https://osv.dev/list?ecosystem=PyPI&q=Django"},
                   {"Snyk", "https://security.snyk.io/package/pip/Django"}}));
  // requires_dist entries in both the parenthesised and the bare form reduce to the same "name:
  // old -> new" lines.
  EXPECT_EQ(report.supply_chain.changed,
            (Strings{"asgiref: >=3.3.2 -> >=3.7.0", "sqlparse: >=0.2.2 -> >=0.3.1"}));
}

// A Homepage entry in project_urls is not taken as a repository. Only a GitHub home_page yields
// both a Releases link and a compare link.
TEST_F(BranchTest, PypiFallsBackToTheHomePage) {
  server.add("/pypi/home/json", Answer::json(R"({"info":{"home_page":"https://h.example/",
                                                "project_urls":{"Homepage":"https://x"}}})"));
  server.add("/pypi/gh/json", Answer::json(R"({"info":{"home_page":"https://github.com/o/gh/",
                                                "project_urls":{"Homepage":"https://x"}}})"));
  server.add("/pypi/blank/json", Answer::json(R"({"info":{"home_page":""}})"));
  // A blank home_page and a null project_urls both mean no repository.
  server.add("/pypi/nulls/json", Answer::json(R"({"info":{"project_urls":null}})"));
  struct Case {
    const char* name;
    Links changelog;
    std::size_t diff_links; // the compare link, when there is one, and the PyPI page
  };
  // A home page off GitHub (or none) has no Releases page to link.
  const Case cases[] = {{"gh", {{"Releases", "https://github.com/o/gh/releases"}}, 2},
                        {"home", {}, 1},
                        {"blank", {}, 1},
                        {"nulls", {}, 1}};
  for (const Case& c : cases) {
    DependencyReport report = analyse("pyproject", candidate(c.name, ">=1.0.0", "2.0.0"));
    EXPECT_EQ(links(report.changelog_links), c.changelog) << c.name;
    EXPECT_EQ(report.diff_links.size(), c.diff_links) << c.name;
  }
}

// Image names are trimmed of surrounding whitespace, and a name without a slash maps to the
// official-image page under "_".
TEST_F(BranchTest, ContainerImages) {
  struct Case {
    const char* name;
    const char* page;
  };
  const Case cases[] = {{"nginx", "https://hub.docker.com/_/nginx"},
                        {"bitnami/redis", "https://hub.docker.com/r/bitnami/redis"},
                        {" nginx\t", "https://hub.docker.com/_/nginx"}};
  for (const Case& c : cases) {
    DependencyReport report = analyse("docker", candidate(c.name, "1.25", "1.27"));
    EXPECT_EQ(links(report.diff_links), (Links{{"Docker Hub tags", c.page}}));
    EXPECT_TRUE(report.changelog_links.empty());
    EXPECT_EQ(links(report.security_links),
              (Links{{"Docker Scout", "https://docs.docker.com/scout/"},
                     {"Snyk container DB", "https://security.snyk.io/vuln/docker"}}));
    EXPECT_EQ(report.supply_chain.note, "Container transitive packages vary by image build; no "
                                        "deterministic graph from tag metadata.");
  }
  // Every container link is built locally, so no request is sent.
  EXPECT_TRUE(server.requests().empty());
}

// The repository is the first two path segments of the action name, so "owner/repo/sub/dir" maps
// to owner/repo. "solo" has one segment: it still gets a security page link but no compare or
// Releases link.
TEST_F(BranchTest, GithubActions) {
  server.add(refs_target("actions/checkout", "tags", "v3"), ref_found("tags", "v3"));
  server.add(refs_target("actions/checkout", "tags", "v4"), ref_found("tags", "v4"));
  server.add(refs_target("owner/repo", "tags", "v3"), ref_found("tags", "v3"));
  server.add(refs_target("owner/repo", "tags", "v4"), ref_found("tags", "v4"));
  struct Case {
    const char* name;
    Links diff;
    Links changelog;
    const char* security;
  };
  const Case cases[] = {
      {"actions/checkout",
       {{"SCM diff", "https://github.com/actions/checkout/compare/v3...v4"}},
       {{"Releases", "https://github.com/actions/checkout/releases"}},
       "https://github.com/actions/checkout/security"},
      {"owner/repo/sub/dir",
       {{"SCM diff", "https://github.com/owner/repo/compare/v3...v4"}},
       {{"Releases", "https://github.com/owner/repo/releases"}},
       "https://github.com/owner/repo/security"},
      {"solo", {}, {}, "https://github.com/solo/security"},
      // Names that are no GitHub names get no GitHub link and send nothing.
      {"../..", {}, {}, nullptr},
      {"a?x=1/b", {}, {}, nullptr},
      {"oc.to/repo", {}, {}, nullptr},
      {"..", {}, {}, nullptr},
  };
  for (const Case& c : cases) {
    DependencyReport report = analyse("GitHub-Actions", candidate(c.name, "v3", "v4"));
    EXPECT_EQ(links(report.diff_links), c.diff) << c.name;
    EXPECT_EQ(links(report.changelog_links), c.changelog) << c.name;
    Links security = {{"Dependabot alerts", "https://docs.github.com/en/code-security/dependabot"}};
    // When present, the GitHub Security link comes before the Dependabot one.
    if (c.security != nullptr)
      security.insert(security.begin(), {"GitHub Security", c.security});
    EXPECT_EQ(links(report.security_links), security) << c.name;
    EXPECT_EQ(report.supply_chain.note,
              "Transitive dependency graph is not directly available for GitHub Actions refs.");
  }
  // Every request targets one of the two registered repositories, so "solo" and the rejected names
  // send nothing.
  for (const auto& request : server.requests())
    EXPECT_TRUE(request.target.starts_with("/repos/actions/checkout/") ||
                request.target.starts_with("/repos/owner/repo/"))
        << request.target;
}

// Keys must match after ASCII folding alone. Decorated names, a trailing space, an unknown name
// and "pypi" therefore all fall through to the defaults with no network traffic.
TEST_F(BranchTest, EcosystemsWithoutABranchKeepTheDefaults) {
  // Each of these names is expected to miss every branch.
  for (const char* ecosystem : {"Cargo (Cargo.toml)", "unknown-eco", "cargo ", "pypi"}) {
    DependencyReport report = analyse(ecosystem, candidate("serde", "1.0.0", std::nullopt));
    EXPECT_EQ(report.latest, "1.0.0") << ecosystem;
    EXPECT_EQ(report.semver_impact, "version-change");
    EXPECT_TRUE(report.diff_links.empty() && report.changelog_links.empty() &&
                report.security_links.empty() && report.security_findings.empty());
    EXPECT_EQ(report.supply_chain.note,
              "Supply-chain delta unavailable for this ecosystem/dependency.");
  }
  EXPECT_TRUE(server.requests().empty());
}

// Ten npm analyses with delays in falling order prove the batch limit of eight and that results
// are returned as each one finishes.
TEST_F(BranchTest, TenCandidatesAtMostEightInFlightInCompletionOrder) {
  // Delays chosen so that the finishing order differs from the list order.
  const int delays[] = {1600, 1400, 1200, 1000, 800, 600, 400, 200, 80, 40};
  std::vector<Dependency> deps;
  for (int i = 0; i < 10; ++i) {
    std::string name = "p" + std::to_string(i);
    server.add("/" + name, Answer::json(R"({"versions":{}})").delay(delays[i]));
    deps.push_back(candidate(name, "*", "1.0.0"));
  }
  // One request first, so the connection pool knows the server speaks HTTP/1.1 and opens a
  // connection per transfer at once instead of waiting to multiplex on the first one.
  server.add("/warm-up", Answer::json("{}"));
  auto reports =
      run<std::vector<DependencyReport>>([&]() -> async::Task<std::vector<DependencyReport>> {
        // The warm-up completes before the batch starts, so it is not counted in the batch's peak.
        co_await npm_version_dependencies("warm-up", "1.0.0");
        co_return co_await build_dependency_reports(deps, "npm");
      });
  Strings order;
  for (const DependencyReport& report : reports)
    order.push_back(report.name);
  // p0 to p7 start first; p7 finishes at 200 ms and frees a slot for p8, which finishes at 280 ms.
  // p9 then starts and finishes at 320 ms, so both overtake p6 (400 ms) and the slower earlier
  // starts.
  EXPECT_EQ(order, (Strings{"p7", "p8", "p9", "p6", "p5", "p4", "p3", "p2", "p1", "p0"}));
  // Exactly eight: the limit is reached and never exceeded.
  EXPECT_EQ(server.peak_in_flight(), 8);
  // The ninth starts only when the first analysis has finished.
  EXPECT_GE(server.requests_to("/p8").at(0).time - server.requests_to("/p0").at(0).time,
            std::chrono::milliseconds(200));
  // An empty list gives an empty result.
  EXPECT_TRUE(run<std::vector<DependencyReport>>([] {
                return build_dependency_reports({}, "npm");
              }).empty());
}

} // namespace
} // namespace bramix::report
