/*
 * Tests the helpers that turn a package's repository text into a GitHub compare link. The pure
 * helpers cover normalizing repository texts, expanding npm's bare shorthand, splitting owner and
 * name, listing candidate ref names for a version, and judging ref names. CompareLinkTest then
 * calls github_compare_link against a fake server. Each test seeds the server with server.add per
 * request target and afterwards counts what was asked through requests() and requests_to().
 * Together the cases show that refs are looked up as tags and as heads, that impossible names are
 * skipped, and that answers are cached and busy answers retried.
 */
#include "report/github_refs.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace bramix::report {
namespace {

using fake::Answer;
using testing::ref_found;
using testing::refs_target;
using testing::run;
using Strings = std::vector<std::string>;

// Scheme forms such as git+https, git+ssh, ssh, git, http and the github: prefix all come out as
// https URLs. The host's case is folded, but the owner's and name's case is kept, as the GIT+SSH
// case shows with Owner/Repo.
TEST(NormalizeRepoUrl, RepositoryTextsAsRegistriesHoldThem) {
  struct Case {
    const char* text;
    std::optional<std::string> url;
  };
  const Case cases[] = {
      {"https://github.com/owner/repo", "https://github.com/owner/repo"},
      {"git@github.com:owner/repo.git", "https://github.com/owner/repo"},
      {"git+https://github.com/owner/repo.git", "https://github.com/owner/repo"},
      {"git://github.com/owner/repo.git", "https://github.com/owner/repo"},
      {"git+ssh://git@github.com/owner/repo.git", "https://github.com/owner/repo"},
      {"ssh://git@github.com/owner/repo", "https://github.com/owner/repo"},
      {"http://github.com/owner/repo", "https://github.com/owner/repo"},
      {"github:owner/repo", "https://github.com/owner/repo"},
      {"https://GitHub.com/owner/repo", "https://github.com/owner/repo"},
      {"GIT+SSH://git@GITHUB.COM/Owner/Repo.git", "https://github.com/Owner/Repo"},
      // Cut after owner and name: slashes, ".git", a fragment, a query, any further path.
      {"https://github.com/owner/repo/", "https://github.com/owner/repo"},
      {"  https://github.com/owner/repo.git.git//\n", "https://github.com/owner/repo"},
      {"https://github.com/owner/repo#readme", "https://github.com/owner/repo"},
      {"https://github.com/owner/repo.git#main", "https://github.com/owner/repo"},
      {"https://github.com/owner/repo?tab=readme", "https://github.com/owner/repo"},
      {"https://github.com/owner/repo/tree/main/packages/x", "https://github.com/owner/repo"},
      {"https://github.com/owner/repo/releases", "https://github.com/owner/repo"},
      {"\xe2\x80\x83https://github.com/o/r\xc2\xa0", "https://github.com/o/r"},
      // Not GitHub, or not GitHub's names.
      {"github.com/owner/repo", std::nullopt},
      {"owner/repo", std::nullopt},
      {"gitlab:owner/repo", std::nullopt},
      {"https://gitlab.com/owner/repo", std::nullopt},
      {"https://github.com.evil.example/owner/repo", std::nullopt},
      {"https://github.com/owner", std::nullopt},
      {"https://github.com/owner/.git", std::nullopt},
      {"https://github.com/a?x=1#/b", std::nullopt},
      {"https://github.com/../..", std::nullopt},
      {"https://github.com/%2e%2e/x", std::nullopt},
      {"", std::nullopt},
  };
  // Streaming c.text names the failing input, since one test runs every row.
  for (const Case& c : cases)
    EXPECT_EQ(normalize_repo_url(c.text), c.url) << c.text;
}

// Only a bare owner/repo text gets the "github:" prefix, trimmed and with its fragment kept. Texts
// that already carry a prefix or scheme, and single words, pass through unchanged.
TEST(ExpandNpmShorthand, BareOwnerRepoIsGithubs) {
  const std::pair<const char*, const char*> cases[] = {
      {"expressjs/express", "github:expressjs/express"},
      {" o/r#v1 ", "github:o/r#v1"},
      {"github:o/r", "github:o/r"},
      {"gitlab:o/r", "gitlab:o/r"},
      {"https://example.com/o/r", "https://example.com/o/r"},
      {"express", "express"},
  };
  for (const auto& [text, expanded] : cases)
    EXPECT_EQ(expand_npm_shorthand(text), expanded) << text;
  // Chained with normalize_repo_url, the shorthand's "#v1" fragment is cut, and whatever "./local"
  // expands to yields no URL.
  EXPECT_EQ(normalize_repo_url(expand_npm_shorthand("o/r#v1")), "https://github.com/o/r");
  EXPECT_EQ(normalize_repo_url(expand_npm_shorthand("./local")), std::nullopt);
}

// Unlike normalize_repo_url, this refuses a fragment instead of cutting it ("o/r#readme" gives
// nullopt). It also refuses an owner containing "." ("o.k"), while a name may hold dots, dashes
// and underscores.
TEST(GithubRepoOwnerName, TakesTheFirstTwoPiecesWhenTheyAreGithubNames) {
  using Pair = std::pair<std::string, std::string>;
  EXPECT_EQ(github_repo_owner_name("https://github.com/o/r"), Pair("o", "r"));
  EXPECT_EQ(github_repo_owner_name("https://github.com/o/r/tree/x"), Pair("o", "r"));
  EXPECT_EQ(github_repo_owner_name("https://github.com/Oct-o/my_re.po"), Pair("Oct-o", "my_re.po"));
  for (const char* url :
       {"https://github.com//", "https://github.com/o", "https://gitlab.com/o/r",
        "https://github.com/../..", "https://github.com/a?x=1#/b", "https://github.com/%2e%2e/x",
        "https://github.com/o/.", "https://github.com/o/r#readme", "https://github.com/o.k/r"})
    EXPECT_EQ(github_repo_owner_name(url), std::nullopt) << url;
}

// From the table: "1.2.3" gives itself, then "v1.2.3", "release-1.2.3" and "release/1.2.3".
// "^1.2.3" gives those four forms of the text as written, followed by the four forms of its core
// "1.2.3". A text that begins with v leads with itself, then the bare, release- and release/ forms
// of what follows its v's, so no "vv" form appears. "latest" yields only itself, and blank text
// yields nothing.
TEST(GithubRefCandidates, MostLikelyFirstWithoutRepetitions) {
  struct Case {
    const char* version;
    Strings candidates;
  };
  const Case cases[] = {
      {"^1.2.3",
       {"^1.2.3", "v^1.2.3", "release-^1.2.3", "release/^1.2.3", "1.2.3", "v1.2.3", "release-1.2.3",
        "release/1.2.3"}},
      {"v1.2.3", {"v1.2.3", "1.2.3", "release-1.2.3", "release/1.2.3"}},
      {"1.2.3", {"1.2.3", "v1.2.3", "release-1.2.3", "release/1.2.3"}},
      {"latest", {"latest"}},
      {"", {}},
      {"  \t", {}},
      {"dev", {"dev", "v", ""}},
      {"vv2", {"vv2", "2", "release-2", "release/2"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(github_ref_candidates(c.version), c.candidates) << c.version;
}

// Candidate lists may hold names such as "^1.2.3"; this check is what keeps them from being sent
// to the server.
TEST(PossibleRefName, RefusesWhatGitRefuses) {
  // Judged as the full name "refs/tags/{name}", the way `git check-ref-format` judges it.
  for (const char* good :
       {"v1.2.3", "release/1.2.3", "1.0", "a@b", "v1.0-rc.1+x", "@", "a/@", "a./b", "a.lock.b"})
    EXPECT_TRUE(is_possible_ref_name(good)) << good;
  // A component may end in "." or hold ".lock" inside ("a./b", "a.lock.b"), but not start with "."
  // or end in ".lock". Bare "@" passes while "@{" fails, and so do blanks, control bytes,
  // backslash and any of ":?*[^~".
  for (const char* bad : {"",     "^1.2.3", "~1.2",       "a:b",  "a?",   "a*",   "a[b",
                          "a b",  "a..b",   "a.",         "/a",   "a/",   "a//b", ".a",
                          "a/.b", "a.lock", "a/b.lock/c", "a@{b", "a\\b", "a\tb", "a\x7f"})
    EXPECT_FALSE(is_possible_ref_name(bad)) << bad;
}

// compare captures the three strings by value and runs github_compare_link through run, returning
// its optional link.
class CompareLinkTest : public testing::FakeServicesTest {
protected:
  std::optional<std::string> compare(std::string repository, std::string from, std::string to) {
    return run<std::optional<std::string>>(
        [=] { return github_compare_link(repository, from, to); });
  }
};

// "^1.2.3" has no tag as written, but its candidate "v1.2.3" is found as a tag, and "2.0.0"
// resolves to "v2.0.0" the same way. The link therefore names the refs that exist, not the
// versions as given.
TEST_F(CompareLinkTest, RefsFoundAsTagsAsHeadsOrByTheCores) {
  server.add(refs_target("o/tags", "tags", "v1.2.3"), ref_found("tags", "v1.2.3"));
  server.add(refs_target("o/tags", "tags", "v2.0.0"), ref_found("tags", "v2.0.0"));
  EXPECT_EQ(compare("https://github.com/o/tags", "^1.2.3", "2.0.0"),
            "https://github.com/o/tags/compare/v1.2.3...v2.0.0");

  server.add(refs_target("o/heads", "heads", "release/1.2.3"), ref_found("heads", "release/1.2.3"));
  server.add(refs_target("o/heads", "tags", "1.3.0"), ref_found("tags", "1.3.0"));
  // The git+https ".git" text normalizes to o/heads. "release/1.2.3" is found among heads while
  // "1.3.0" is found among tags, so a link may mix the two kinds.
  EXPECT_EQ(compare("git+https://github.com/o/heads.git", "1.2.3", "1.3.0"),
            "https://github.com/o/heads/compare/release/1.2.3...1.3.0");
  // The branch name went out with its "/" escaped and nothing else.
  EXPECT_EQ(server.requests_to("/repos/o/heads/git/matching-refs/heads/release%2F1.2.3").size(),
            1U);

  // Nothing is seeded for o/none, so every lookup fails and both sides use the cores "1.2.0" and
  // "1.3.0" stripped of "~".
  EXPECT_EQ(compare("git@github.com:o/none.git", "~1.2.0", "1.3.0"),
            "https://github.com/o/none/compare/1.2.0...1.3.0");
  // A found ref on one side alone is not enough: both sides fall back to the cores.
  server.add(refs_target("o/half", "tags", "release-1.0.0"), ref_found("tags", "release-1.0.0"));
  EXPECT_EQ(compare("https://github.com/o/half", "=1.0.0", "2.0.0"),
            "https://github.com/o/half/compare/1.0.0...2.0.0");
  // "latest" has no full-version core to fall back to, so no link is made.
  EXPECT_EQ(compare("https://github.com/o/none", "latest", "1.0.0"), std::nullopt);
}

// A core that is no full version names no release: "8" is a range, and "compare/8...10.17.0"
// a page that does not exist.
TEST_F(CompareLinkTest, UnfoundRefsFallBackOnlyToFullVersions) {
  struct Case {
    const char* from;
    const char* to;
    std::optional<std::string> link;
  };
  // A fallback is made only when both cores are plain major.minor.patch. A leading v is kept as
  // written ("v1.2.3...v2.0.0"). Two-part, four-part, empty-part, prerelease, named and compound
  // ranges each give nullopt.
  const Case cases[] = {
      {"^1.2.3", "1.3.0", "https://github.com/o/none/compare/1.2.3...1.3.0"},
      {"v1.2.3", "v2.0.0", "https://github.com/o/none/compare/v1.2.3...v2.0.0"},
      {"8", "10.17.0", std::nullopt},
      {"10.17.0", "8", std::nullopt},
      {"v3", "v4.2.2", std::nullopt},
      {"^1.2", "1.3.0", std::nullopt},
      {"1.2.3.4", "2.0.0", std::nullopt},
      {"1..3", "2.0.0", std::nullopt},
      {"dev", "v1.0.0", std::nullopt},
      {"service-v2", "service-v3", std::nullopt},
      {"1.x || >=2.0.0 <2.3.0", "3.0.0", std::nullopt},
      {"1.0.0", "2.0.0-beta.1", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(compare("https://github.com/o/none", c.from, c.to), c.link) << c.from;
}

// The server answers the "v1.2.3" lookup with refs/tags/v1.2.30, which is rejected. Because that
// side is unfound, both sides fall back to cores: "v1.2.3", and "2.0.0" taken from
// "release/2.0.0".
TEST_F(CompareLinkTest, OnlyTheExactRefCounts) {
  // A prefix match ("refs/tags/v1.2.30") is not the tag asked for.
  server.add(refs_target("o/prefix", "tags", "v1.2.3"), ref_found("tags", "v1.2.30"));
  server.add(refs_target("o/prefix", "tags", "release/2.0.0"), ref_found("tags", "release/2.0.0"));
  EXPECT_EQ(compare("https://github.com/o/prefix", "v1.2.3", "release/2.0.0"),
            "https://github.com/o/prefix/compare/v1.2.3...2.0.0");
}

// Neither text yields a GitHub owner and name, so no request is made at all.
TEST_F(CompareLinkTest, OtherHostsSendNothing) {
  EXPECT_EQ(compare("https://gitlab.com/o/r", "1.0.0", "2.0.0"), std::nullopt);
  EXPECT_EQ(compare("https://github.com/justowner", "1.0.0", "2.0.0"), std::nullopt);
  EXPECT_TRUE(server.requests().empty());
}

// Each version keeps four valid names, its core with the bare, v, release- and release/ forms.
// Four names, times tags and heads, times two versions gives the 16 requests. Nothing is found, so
// every candidate is tried.
TEST_F(CompareLinkTest, ImpossibleRefNamesAreNeverAsked) {
  EXPECT_EQ(compare("https://github.com/o/r", "^1.2.3", "~2.0.0"),
            "https://github.com/o/r/compare/1.2.3...2.0.0");
  for (const auto& request : server.requests()) {
    EXPECT_EQ(request.target.find('^'), std::string::npos) << request.target;
    EXPECT_EQ(request.target.find('~'), std::string::npos) << request.target;
  }
  // Four valid names per version, as tags then as heads.
  EXPECT_EQ(server.requests().size(), 16U);
}

// The first compare finds each first candidate as a tag, which takes 2 requests. The second
// compare, with a trailing slash, normalizes to the same repository and is answered from memory,
// so the count stays at 2.
TEST_F(CompareLinkTest, AnswersAndFailuresAreRemembered) {
  server.add(refs_target("o/r", "tags", "v1.0.0"), ref_found("tags", "v1.0.0"));
  server.add(refs_target("o/r", "tags", "v2.0.0"), ref_found("tags", "v2.0.0"));
  server.add(refs_target("o/broken", "tags", "1.0.0"), Answer::with(404, "{}"));
  EXPECT_EQ(compare("https://github.com/o/r", "v1.0.0", "v2.0.0"),
            "https://github.com/o/r/compare/v1.0.0...v2.0.0");
  EXPECT_EQ(compare("https://github.com/o/r/", "v1.0.0", "v2.0.0"),
            "https://github.com/o/r/compare/v1.0.0...v2.0.0");
  EXPECT_EQ(server.requests().size(), 2U);

  // Calls github_ref_exists directly with the shared GitHub client to watch caching of a 404.
  auto exists = [] {
    return run<bool>(
        [] { return github_ref_exists(*http::github_client(), "o", "broken", "tags", "1.0.0"); });
  };
  EXPECT_FALSE(exists());
  EXPECT_FALSE(exists());
  // A failed question would only fail again: it is asked once in a run.
  EXPECT_EQ(server.requests_to(refs_target("o/broken", "tags", "1.0.0")).size(), 1U);
}

// The first answer for "1.0.0" is 503 and the second is found. Two requests to that target prove
// exactly one retry, and the link uses the tag found on that retry.
TEST_F(CompareLinkTest, RetriesBusyAnswers) {
  server.add_sequence(refs_target("o/busy", "tags", "1.0.0"),
                      {Answer::with(503, "busy"), ref_found("tags", "1.0.0")});
  server.add(refs_target("o/busy", "tags", "2.0.0"), ref_found("tags", "2.0.0"));
  EXPECT_EQ(compare("https://github.com/o/busy", "1.0.0", "2.0.0"),
            "https://github.com/o/busy/compare/1.0.0...2.0.0");
  EXPECT_EQ(server.requests_to(refs_target("o/busy", "tags", "1.0.0")).size(), 2U);
}

} // namespace
} // namespace bramix::report
