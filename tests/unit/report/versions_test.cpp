/*
 * Tests the helpers that read dependency data: parsing Python requires_dist lines, diffing two
 * dependency maps into a supply-chain delta, the npm digest decoder checked against full-document
 * decoding, and the per-registry version lookups. The lookups run through VersionLookupTest, which
 * drives each coroutine to its end with run against the FakeServicesTest server whose URL every
 * registry variable points to. Each lookup test first registers answers by request target, then
 * calls a lookup, then checks the recorded requests.
 */
#include "report/versions.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bramix::report {
namespace {

using fake::Answer;
using testing::run;
using Strings = std::vector<std::string>;

// Entries with no name are dropped: empty, a bare marker, only extras, or only a specifier. Extras
// in brackets, markers after ';' and parentheses around the specifier are removed; outer spaces
// are trimmed while inner spacing stays, and a bare name gets "*".
TEST(ParseRequiresDist, NamesAndRequirements) {
  DependencyMap map = parse_requires_dist({
      "requests[socks]>=2.0; extra == 'socks'",
      "numpy",
      "Django (>=3.2)",
      "attrs[tests] ( >=19.1 , <23 ) ; python_version >= '3.7'",
      "",
      "; python_version < '3.8'",
      "[x]>=1",
      ">=1",
      "six==1.0",
      "six==1.16",
      "  urllib3 <3 ,>=1.21  ",
      "\xe2\x80\x83idna\xe2\x80\x83",
  });
  // A repeated name keeps its last specifier, so six ends as ==1.16. The multi-byte padding around
  // idna is trimmed as well.
  EXPECT_EQ(map, (DependencyMap{{"requests", ">=2.0"},
                                {"numpy", "*"},
                                {"Django", ">=3.2"},
                                {"attrs", ">=19.1 , <23"},
                                {"six", "==1.16"},
                                {"urllib3", "<3 ,>=1.21"},
                                {"idna", "*"}}));
}

// Added and removed entries read name@requirement and changed ones read "name: old -> new". Names
// match case-sensitively, so b and B differ, and each list is sorted by bytes, which puts
// uppercase first: B before c, Z before b.
TEST(DiffDependencyMaps, SortedByteWiseWithTheNoteOnlyWhenNothingChanged) {
  SupplyChainDelta delta = diff_dependency_maps({{"a", "1"}, {"b", "2"}, {"Z", "9"}},
                                                {{"a", "2"}, {"c", "3"}, {"B", "1"}});
  EXPECT_EQ(delta.added, (Strings{"B@1", "c@3"}));
  EXPECT_EQ(delta.removed, (Strings{"Z@9", "b@2"}));
  EXPECT_EQ(delta.changed, (Strings{"a: 1 -> 2"}));
  EXPECT_FALSE(delta.note);

  // Identical maps, empty or not, give only the note, so the note follows from no change and not
  // from empty input.
  for (const DependencyMap& both : {DependencyMap{}, DependencyMap{{"a", "1"}}}) {
    SupplyChainDelta same = diff_dependency_maps(both, both);
    EXPECT_TRUE(same.added.empty() && same.removed.empty() && same.changed.empty());
    EXPECT_EQ(same.note, "No transitive dependency changes detected.");
  }
}

// Each document is decoded both as a whole NpmPackageResponse and through the digest path, and
// both must agree. Rejected cases include duplicate keys, wrong value types, a null versions
// object, trailing text, and top-level arrays of one or four elements.
TEST(NpmDigest, SameValidityAsTheFullDocument) {
  struct Case {
    const char* document;
    bool valid;
  };
  const Case cases[] = {
      {R"({})", true},
      {R"({"name":"x","versions":{"1.0.0":{}}})", true},
      {R"({"repository":null,"homepage":null,"versions":{}})", true},
      {R"({"repository":{"url":1},"versions":{"1.0.0":{"dependencies":{"a":"^1"}}}})", true},
      {R"([{"url":"git+https://github.com/o/r.git"},"https://h",{}])", true},
      {R"([null,null])", true},
      {R"([null])", false},
      {R"([null,null,{},1])", false},
      {R"({"versions":null})", false},
      {R"({"versions":{"1.0.0":{"dependencies":null}}})", false},
      {R"({"versions":{"1.0.0":{"dependencies":{"a":1}}}})", false},
      {R"({"versions":{"0.1.0":{"dependencies":{"a":"1"}},"9.9.9":{"dependencies":{"b":[]}}}})",
       false},
      {R"({"homepage":"a","homepage":"b"})", false},
      {R"({"versions":{"1.0.0":{"dependencies":{},"dependencies":{}}}})", false},
      {R"({"homepage":3})", false},
      {R"({"versions":{}} x)", false},
      // The kept entry is read apart from the others: the same rules, its links read leniently.
      {R"({"versions":{"1.0.0":[{"a":"^1"}]}})", true},
      {R"({"versions":{"1.0.0":[{"a":"^1"},2]}})", false},
      {R"({"versions":{"1.0.0":{"homepage":3,"repository":[1]}}})", true},
      {R"({"versions":{"1.0.0":null}})", false},
      {R"({"versions":{"1.0.0":{"dependencies":{"a":"1","a":"2"}}}})", true},
  };
  // Only 1.0.0 is requested, yet bad data in entries the digest discards, such as the 9.9.9 array
  // value, must still fail it. A duplicate key inside a kept dependencies map is accepted, while
  // duplicate top-level or entry keys are not.
  for (const Case& c : cases) {
    std::string_view text = c.document;
    EXPECT_EQ(json::decode<NpmPackageResponse>(text).has_value(), c.valid) << text;
    NpmDigestRequest request{{"1.0.0"}, "1.0.0"};
    EXPECT_EQ(
        decode_npm_digest(json::Padded{text.data(), text.size(), text.size()}, request).has_value(),
        c.valid)
        << text;
  }
}

// A requested version missing from the document (4.0.0) is left out rather than given an empty
// map. An entry without dependencies (3.0.0) gives an empty map, and the unrequested 1.0.0 is
// dropped.
TEST(NpmDigest, KeepsOnlyTheVersionsAskedFor) {
  std::string_view text = R"({"repository":{"type":"git","url":"git+https://github.com/o/r.git"},
    "homepage":"https://h","versions":{"1.0.0":{"dependencies":{"a":"^1"}},
    "2.0.0":{"dependencies":{"a":"^2","b":"~1"}},"3.0.0":{}}})";
  NpmDigestRequest request{{"2.0.0", "3.0.0", "4.0.0"}, "3.0.0"};
  auto digest = decode_npm_digest(json::Padded{text.data(), text.size(), text.size()}, request);
  ASSERT_TRUE(digest);
  EXPECT_EQ(digest->links.repository, "git+https://github.com/o/r.git");
  EXPECT_EQ(digest->links.homepage, "https://h");
  EXPECT_EQ(digest->versions.size(), 2U);
  EXPECT_EQ(digest->versions.at("2.0.0"), (DependencyMap{{"a", "^2"}, {"b", "~1"}}));
  EXPECT_TRUE(digest->versions.at("3.0.0").empty());
}

// Each link is taken from the top level when it is readable there, otherwise from the target
// version's entry. In the second case the top repository wins over the entry's, while homepage
// comes from the entry. In the third case the entry's homepage 7 is skipped for the top-level one,
// and a repository object without url gives none.
TEST(NpmDigest, LinksFromTheTopLevelElseTheTargetEntry) {
  struct Case {
    const char* document;
    std::optional<std::string> repository;
    std::optional<std::string> homepage;
  };
  const Case cases[] = {
      // The public registry's shape: the links only in the version's own entry.
      {R"({"versions":{"1.0.0":{"repository":"o/old"},
          "2.0.0":{"repository":{"url":"git+https://github.com/o/r.git"},"homepage":"https://h"}}})",
       "git+https://github.com/o/r.git", "https://h"},
      {R"({"repository":"https://top","versions":{"2.0.0":{"repository":"https://entry",
          "homepage":"https://entry-home"}}})",
       "https://top", "https://entry-home"},
      {R"({"versions":{"2.0.0":{"homepage":7,"repository":{"type":"git"}}},"homepage":"https://t"})",
       std::nullopt, "https://t"},
      {R"({"versions":{"1.0.0":{"repository":"https://other"}}})", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    std::string_view text = c.document;
    // The request lists 1.0.0 but targets 2.0.0, so only 2.0.0's entry may supply links; in the
    // last case it is absent and both links stay empty.
    NpmDigestRequest request{{"1.0.0"}, "2.0.0"};
    auto digest = decode_npm_digest(json::Padded{text.data(), text.size(), text.size()}, request);
    ASSERT_TRUE(digest) << text;
    EXPECT_EQ(digest->links.repository, c.repository) << text;
    EXPECT_EQ(digest->links.homepage, c.homepage) << text;
  }
}

// A repository is a string or an object whose url is a string. Anything else, arrays and
// non-string urls included, gives no value rather than an error.
TEST(ParseNpmRepo, StringOrObjectUrl) {
  using nlohmann::json;
  EXPECT_EQ(parse_npm_repo(json("https://x")), "https://x");
  EXPECT_EQ(parse_npm_repo(json::parse(R"({"type":"git","url":"u"})")), "u");
  for (const char* none :
       {"null", "1", "true", "[\"u\"]", "{}", R"({"url":null})", R"({"url":{}})"})
    EXPECT_EQ(parse_npm_repo(json::parse(none)), std::nullopt) << none;
}

// Lookup is a plain function pointer so one helper serves all three registries. The lambda
// captures name and version by value, so the coroutine's arguments do not depend on the caller's
// locals.
class VersionLookupTest : public testing::FakeServicesTest {
protected:
  using Lookup = async::Task<std::optional<DependencyMap>> (*)(std::string, std::string);
  std::optional<DependencyMap> lookup(Lookup fn, std::string name, std::string version) {
    return run<std::optional<DependencyMap>>([=] { return fn(name, version); });
  }
};

// Cargo entries are read in both object and two-element array form, and dev ones are kept. The
// later duplicate a wins, giving ^1.5.
TEST_F(VersionLookupTest, EachRegistrysDocument) {
  server.add("/api/v1/crates/serde/1.0.0/dependencies",
             Answer::json(R"({"dependencies":[{"crate_id":"a","req":"^1","kind":"normal"},
               ["b","=2"],{"crate_id":"a","req":"^1.5","kind":"dev"}],"meta":{}})"));
  server.add("/@scope/pkg", Answer::json(R"({"versions":{"1.0.0":{"dependencies":{"x":"^1"}}}})"));
  server.add(
      "/pypi/django/4.0/json",
      Answer::json(
          R"J({"info":{"requires_dist":["asgiref (<4,>=3.3.2)","tzdata; sys_platform == 'win32'"]}})J"));
  server.add("/pypi/empty/1.0/json", Answer::json(R"({"info":{"requires_dist":null}})"));

  EXPECT_EQ(lookup(cargo_version_dependencies, "serde", "1.0.0"),
            (DependencyMap{{"a", "^1.5"}, {"b", "=2"}}));
  EXPECT_EQ(lookup(npm_version_dependencies, "@scope/pkg", "1.0.0"), (DependencyMap{{"x", "^1"}}));
  // The npm lookup asks for the abbreviated install document through the Accept header.
  EXPECT_EQ(server.requests_to("/@scope/pkg").at(0).header("Accept"),
            "application/vnd.npm.install-v1+json");
  // A version the document does not hold could not be read: no map, not an empty one.
  EXPECT_EQ(lookup(npm_version_dependencies, "@scope/pkg", "1.0"), std::nullopt);
  EXPECT_EQ(lookup(pypi_version_dependencies, "django", "4.0"),
            (DependencyMap{{"asgiref", "<4,>=3.3.2"}, {"tzdata", "*"}}));
  // A null requires_dist is a readable document with no dependencies, so the result is an empty
  // map rather than nullopt.
  EXPECT_EQ(lookup(pypi_version_dependencies, "empty", "1.0"), DependencyMap{});
}

// A 404, a document without the expected key, a wrong value type and a body cut after five bytes
// each give nullopt, and nothing is written to stdout or stderr.
TEST_F(VersionLookupTest, FailuresGiveNoMapSilently) {
  server.add("/api/v1/crates/gone/1.0.0/dependencies", Answer::with(404, "{}"));
  server.add("/api/v1/crates/bad/1.0.0/dependencies", Answer::json(R"({"deps":[]})"));
  server.add("/broken", Answer::json(R"({"versions":{"1.0.0":{"dependencies":{"a":1}}}})"));
  server.add("/pypi/cut/1.0/json", Answer::json(R"({"info":{"requires_dist":["a"]}})").cut(5));
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(lookup(cargo_version_dependencies, "gone", "1.0.0"), std::nullopt);
  EXPECT_EQ(lookup(cargo_version_dependencies, "bad", "1.0.0"), std::nullopt);
  EXPECT_EQ(lookup(npm_version_dependencies, "broken", "1.0.0"), std::nullopt);
  EXPECT_EQ(lookup(pypi_version_dependencies, "cut", "1.0"), std::nullopt);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// The 500 answer is followed by a second request whose document is used; exactly two requests
// reach the server.
TEST_F(VersionLookupTest, ABusyAnswerThenTheDocument) {
  server.add_sequence("/api/v1/crates/flaky/2.0.0/dependencies",
                      {Answer::with(500, "oops"), Answer::json(R"({"dependencies":[["c","1"]]})")});
  EXPECT_EQ(lookup(cargo_version_dependencies, "flaky", "2.0.0"), (DependencyMap{{"c", "1"}}));
  EXPECT_EQ(server.requests().size(), 2U);
}

} // namespace
} // namespace bramix::report
