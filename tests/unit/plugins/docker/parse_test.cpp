/*
 * Tests for Docker image lines and tags. parse_line finds an image in a Dockerfile FROM line
 * (Build kind) or a compose image line (Normal kind) and reports its byte span, and
 * parse_workflow_occurrence does the same for workflow container lines. parse_image_reference
 * splits name from tag, and rewrite_line writes a dependency's latest tag into that span.
 * docker_hub_repo maps names to Docker Hub repositories, and parse_version_tag and
 * select_newer_tag compare numeric tags.
 */
#include "plugins/docker/parse.hpp"

#include <gtest/gtest.h>

namespace bramix::plugins::docker {
namespace {

// One parse_line case: the line, the kind passed in, the expected name and tag, and the expected
// text of the reported span.
struct LineCase {
  const char* line;
  DependencyKind kind;
  const char* name; // nullptr: no occurrence
  const char* tag;
  const char* replaced; // the bytes [start, end) of the line
};

// FROM matches in any case after leading spaces, skips "--" options and fails on a single-dash
// one. The quotes are part of the FROM span, and a registry port is not taken for a tag. A line
// with no tag, a digest, a variable or no image gives nothing. For compose, "image:" must be
// lowercase, with no space before the colon and no list dash. Its quotes fall outside the span,
// and '#' ends the value even without a space. Dev kind yields nothing.
TEST(DockerParseLine, ReadsFromAndImageLines) {
  const DependencyKind B = DependencyKind::Build, N = DependencyKind::Normal;
  LineCase cases[] = {
      {"FROM --platform=linux/amd64 postgres:16.2 AS db", B, "postgres", "16.2", "postgres:16.2"},
      {"  from node:20-alpine", B, "node", "20-alpine", "node:20-alpine"},
      {"FrOm \"redis:7\"", B, "redis", "7", "\"redis:7\""},
      {"FROM localhost:5000/app:2.1", B, "localhost:5000/app", "2.1", "localhost:5000/app:2.1"},
      {"FROM scratch", B, nullptr, nullptr, nullptr},
      {"FROM nginx", B, nullptr, nullptr, nullptr},
      {"FROM ${BASE}:1.0", B, nullptr, nullptr, nullptr},
      // A bare "$" variable is a build argument too, in the tag or in the name.
      {"FROM docker:$DOCKERD_VERSION AS dockerd-release", B, nullptr, nullptr, nullptr},
      {"FROM $REGISTRY/app:1.0", B, nullptr, nullptr, nullptr},
      {"FROM nginx@sha256:abcd", B, nullptr, nullptr, nullptr},
      {"FROM nginx:1.25@sha256:abcd", B, nullptr, nullptr, nullptr},
      {"FROM -x nginx:1.2", B, nullptr, nullptr, nullptr},
      {"FROM --platform=x", B, nullptr, nullptr, nullptr},
      {"FROMX nginx:1", B, nullptr, nullptr, nullptr},
      {"# FROM nginx:1", B, nullptr, nullptr, nullptr},
      {"RUN echo nginx:1", B, nullptr, nullptr, nullptr},
      {"FROM localhost:5000/app", B, nullptr, nullptr, nullptr},
      // An option holding the image's text must not be taken for the image.
      {"FROM --label=nginx:1 nginx:1", B, "nginx", "1", "nginx:1"},
      {"    image: \"nginx:1.25\"   # web", N, "nginx", "1.25", "nginx:1.25"},
      {"image: 'redis:7' ", N, "redis", "7", "redis:7"},
      {"image: nginx:1.25#x", N, "nginx", "1.25", "nginx:1.25"},
      {"image:nginx:1.25", N, "nginx", "1.25", "nginx:1.25"},
      // The value's own position, not where its text first appears ("image:" itself here).
      {"image:image:1", N, "image", "1", "image:1"},
      {"image: nginx:1.25 # comment", N, "nginx", "1.25", "nginx:1.25"},
      {"- image: nginx:1.25", N, nullptr, nullptr, nullptr},
      {"image : nginx:1.25", N, nullptr, nullptr, nullptr},
      {"Image: nginx:1.25", N, nullptr, nullptr, nullptr},
      {"image: \"nginx:1.25", N, nullptr, nullptr, nullptr},
      {"image:", N, nullptr, nullptr, nullptr},
      {"image: ${REGISTRY}/app:1", N, nullptr, nullptr, nullptr},
      {"image: \"postgres:$PG_VERSION\"", N, nullptr, nullptr, nullptr},
      {"# image: nginx:1", N, nullptr, nullptr, nullptr},
      {"image: nginx:1.25", DependencyKind::Dev, nullptr, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    auto occ = parse_line(c.line, c.kind);
    if (!c.name) {
      EXPECT_FALSE(occ) << c.line;
      continue;
    }
    ASSERT_TRUE(occ) << c.line;
    EXPECT_EQ(occ->image.name, c.name) << c.line;
    EXPECT_EQ(occ->image.tag, c.tag) << c.line;
    EXPECT_EQ(occ->kind, c.kind) << c.line;
    // start and end are byte offsets into the line, with end exclusive.
    EXPECT_EQ(std::string_view(c.line).substr(occ->start, occ->end - occ->start), c.replaced)
        << c.line;
  }
}

TEST(DockerParseLine, WorkflowContainerLines) {
  auto occ = parse_workflow_occurrence("    container: 'node:18.1' # ci");
  ASSERT_TRUE(occ);
  EXPECT_EQ(occ->image.name, "node");
  EXPECT_EQ(occ->image.tag, "18.1");
  EXPECT_EQ(occ->kind, DependencyKind::Normal);
  occ = parse_workflow_occurrence("container:container:2");
  ASSERT_TRUE(occ);
  // 10 is the length of "container:", so the span starts at the value, not at the first
  // "container" in the line.
  EXPECT_EQ(occ->start, 10u);
  EXPECT_FALSE(parse_workflow_occurrence("    container:"));
  // A nested image key under a container is not read by this parser.
  EXPECT_FALSE(parse_workflow_occurrence("      image: node:18"));
  EXPECT_FALSE(parse_workflow_occurrence("    container: node"));
  EXPECT_FALSE(parse_workflow_occurrence("    container: node:$NODE_VERSION"));
  EXPECT_FALSE(parse_workflow_occurrence("    container: ${{ matrix.image }}"));
}

// The split is at the last colon after trimming spaces and one pair of quotes, so a registry port
// stays in the name. Both sides must be non-empty, and any '@' or '$' rejects the reference.
TEST(DockerImageReference, SplitsAtLastColon) {
  struct Case {
    const char* text;
    const char* name;
    const char* tag;
  } cases[] = {{"nginx:1.25", "nginx", "1.25"},
               {"localhost:5000/app:2.1", "localhost:5000/app", "2.1"},
               {"'redis:7'", "redis", "7"},
               {"  \"redis:7\"  ", "redis", "7"},
               {"localhost:5000/app", nullptr, nullptr},
               {"nginx", nullptr, nullptr},
               {"nginx:", nullptr, nullptr},
               {":1.0", nullptr, nullptr},
               {"'", nullptr, nullptr},
               {"''", nullptr, nullptr},
               {"a@b:1", nullptr, nullptr},
               {"${X}:1", nullptr, nullptr},
               {"x:$V", nullptr, nullptr},
               {"x:1$", nullptr, nullptr}};
  for (const auto& c : cases) {
    auto r = parse_image_reference(c.text);
    if (!c.name) {
      EXPECT_FALSE(r) << c.text;
      continue;
    }
    ASSERT_TRUE(r) << c.text;
    EXPECT_EQ(r->name, c.name);
    EXPECT_EQ(r->tag, c.tag);
  }
}

// A FROM image comes back unquoted while a compose value keeps its quotes. Only the parsed span is
// rewritten, so an earlier option holding the same text stays.
TEST(DockerRewriteLine, ReplacesOnlyTheImageToken) {
  auto dep = listed_dependency("postgres", "16.2", DependencyKind::Build);
  dep.latest = "16.4";
  EXPECT_EQ(
      rewrite_line("FROM --platform=linux/amd64 postgres:16.2 AS db", dep, DependencyKind::Build),
      "FROM --platform=linux/amd64 postgres:16.4 AS db");
  // A quoted FROM token comes back unquoted; a quoted compose value keeps its quotes.
  EXPECT_EQ(rewrite_line("FROM \"postgres:16.2\"", dep, DependencyKind::Build),
            "FROM postgres:16.4");
  EXPECT_EQ(rewrite_line("  image: \"postgres:16.2\" # db", dep, DependencyKind::Normal),
            "  image: \"postgres:16.4\" # db");
  EXPECT_EQ(rewrite_line("image: postgres:16.2#x", dep, DependencyKind::Normal),
            "image: postgres:16.4#x");
  // Text equal to the image elsewhere on the line stays as it was.
  EXPECT_EQ(rewrite_line("FROM --x=postgres:16.2 postgres:16.2", dep, DependencyKind::Build),
            "FROM --x=postgres:16.2 postgres:16.4");
  auto image = listed_dependency("image", "1", DependencyKind::Normal);
  image.latest = "2";
  // The second "image" in "image:image:1" is the value, so only its tag changes.
  EXPECT_EQ(rewrite_line("image:image:1", image, DependencyKind::Normal), "image:image:2");
  // Other tag, other image, no latest: unchanged.
  EXPECT_EQ(rewrite_line("FROM postgres:15", dep, DependencyKind::Build), "FROM postgres:15");
  EXPECT_EQ(rewrite_line("FROM mysql:16.2", dep, DependencyKind::Build), "FROM mysql:16.2");
  dep.latest.reset();
  EXPECT_EQ(rewrite_line("FROM postgres:16.2", dep, DependencyKind::Build), "FROM postgres:16.2");
}

// A single-component name gains "library/". The docker.io, index.docker.io and
// registry-1.docker.io prefixes are stripped, and a bare host gives nothing. Other hosts,
// localhost with or without a port, and a differently cased host all give nothing.
TEST(DockerHubRepo, MapsOnlyDockerHubNames) {
  struct Case {
    const char* name;
    const char* repo;
  } cases[] = {{"nginx", "library/nginx"},
               {"bitnami/redis", "bitnami/redis"},
               {"docker.io/redis", "library/redis"},
               {"index.docker.io/redis", "library/redis"},
               {"registry-1.docker.io/bitnami/redis", "bitnami/redis"},
               {"docker.io", nullptr},
               {"localhost/app", nullptr},
               {"localhost:5000/app", nullptr},
               {"ghcr.io/owner/app", nullptr},
               {"quay.io/app", nullptr},
               {"Docker.io/redis", nullptr}};
  for (const auto& c : cases) {
    auto r = docker_hub_repo(c.name);
    if (!c.repo)
      EXPECT_FALSE(r) << c.name;
    else
      EXPECT_EQ(r.value_or("<none>"), c.repo) << c.name;
  }
}

// An optional lowercase 'v' is skipped, then dot-separated numbers are read, each of which must
// fit uint64: 18446744073709551615 parses, and one more fails. The rest is the suffix, with or
// without a dash. An empty component, a leading or trailing dot, "vv" or "V" rejects the tag.
TEST(DockerVersionTag, ParsesNumbersAndSuffix) {
  struct Case {
    const char* tag;
    std::vector<std::uint64_t> numbers; // empty: no version
    const char* suffix;
  } cases[] = {{"1.25.3", {1, 25, 3}, ""},
               {"v2.1-alpine", {2, 1}, "-alpine"},
               {"3.19alpine", {3, 19}, "alpine"},
               {"18446744073709551615", {18446744073709551615u}, ""},
               {"18446744073709551616", {}, ""},
               {"latest", {}, ""},
               {"alpine", {}, ""},
               {"stable", {}, ""},
               {"vv1", {}, ""},
               {"V1", {}, ""},
               {"1.2.", {}, ""},
               {".5", {}, ""},
               {"1..2", {}, ""}};
  for (const auto& c : cases) {
    auto r = parse_version_tag(c.tag);
    if (c.numbers.empty()) {
      EXPECT_FALSE(r) << c.tag;
      continue;
    }
    ASSERT_TRUE(r) << c.tag;
    EXPECT_EQ(r->numbers, c.numbers) << c.tag;
    EXPECT_EQ(r->suffix, c.suffix) << c.tag;
  }
}

// A candidate must carry the same suffix and be numerically greater, with 1.10 above 1.9. The 'v'
// prefix and the count of numbers do not matter, but 1.2.0 is not greater than 1.2. Between equal
// versions such as 1.3 and 1.3.0, the one listed first wins. A current tag with no version gives
// nothing.
TEST(DockerSelectNewerTag, SameShapeAndStrictlyGreater) {
  struct Case {
    const char* current;
    std::vector<std::string> candidates;
    const char* expected;
  } cases[] = {
      {"3.19-alpine", {"3.20", "3.21-alpine", "v3.22-alpine", "3.21.0-alpine"}, "v3.22-alpine"},
      {"3.19-alpine", {"3.20", "3.19.0-alpine"}, nullptr},
      {"1.2", {"1.3", "1.3.0"}, "1.3"},
      {"1.2", {"1.3.0", "1.3"}, "1.3.0"},
      {"1.2", {"1.10", "1.9", "latest", "1.2"}, "1.10"},
      {"1.2", {"1.1", "1.2.0"}, nullptr},
      {"latest", {"1.0"}, nullptr},
      {"1", {"2-alpine"}, nullptr},
  };
  for (const auto& c : cases) {
    auto r = select_newer_tag(c.current, c.candidates);
    if (!c.expected)
      EXPECT_FALSE(r) << c.current << " -> " << r.value_or("");
    else
      EXPECT_EQ(r.value_or("<none>"), c.expected) << c.current;
  }
}

} // namespace
} // namespace bramix::plugins::docker
