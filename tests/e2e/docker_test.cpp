// The container-image plugin through the binary: fixture trees under fixtures/docker, Docker Hub
// played by the fake server. Expected outputs are the fixtures' *.out / *.err files; set
// BRAMIX_UPDATE_GOLDEN=1 to rewrite them from the current binary (then review the diff).

#include "e2e/support.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>

namespace bramix::e2e {
namespace {

const fs::path FIXTURES = fs::path(BRAMIX_SOURCE_DIR) / "tests/e2e/fixtures/docker";

void expect_golden(const fs::path& file, const std::string& actual) {
  if (std::getenv("BRAMIX_UPDATE_GOLDEN")) {
    std::ofstream(file, std::ios::binary) << actual;
    return;
  }
  EXPECT_EQ(read_file(file), actual) << file;
}

// Every file below `root`, relative, with its bytes.
std::map<std::string, std::string> tree_files(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file())
      out[entry.path().lexically_relative(root).string()] = read_file(entry.path());
  return out;
}

std::size_t count_lines(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

struct Case {
  TempDir dir;
  explicit Case(const std::string& fixture) {
    fs::copy(FIXTURES / fixture / "tree", dir.path(), fs::copy_options::recursive);
  }
};

EnvMap docker_env(const FakeServer& hub) {
  return {{"BRAMIX_DOCKER_HUB_URL", hub.url()}, {"BRAMIX_DOCKER_CONCURRENCY", "1"}};
}

TEST(DockerE2E, MixedManifestsListAndCheck) {
  Case c("mixed");
  TempDir logs;
  FakeServer hub(FIXTURES / "mixed/script.json", logs.path() / "requests.jsonl");
  auto list = run_bramix(c.dir.path(), {"list", "--only", "docker"}, docker_env(hub));
  EXPECT_EQ(list.status, 0) << list.err;
  expect_golden(FIXTURES / "mixed/list.out", list.out);
  EXPECT_EQ(list.err, "");
  EXPECT_EQ(read_file(logs.path() / "requests.jsonl"), "");

  auto check = run_bramix(c.dir.path(), {"--only", "docker"}, docker_env(hub));
  EXPECT_EQ(check.status, 0) << check.err;
  expect_golden(FIXTURES / "mixed/check.out", check.out);
  expect_golden(FIXTURES / "mixed/check.err", check.err);
  // One listing request per Docker Hub image with a version tag; none for "latest" or for the
  // other registries.
  EXPECT_EQ(count_lines(read_file(logs.path() / "requests.jsonl")), 7u);
  // Listing and checking change no file.
  EXPECT_EQ(tree_files(c.dir.path()), tree_files(FIXTURES / "mixed/tree"));
}

TEST(DockerE2E, NonVersionTagsCostNoRequest) {
  TempDir dir;
  dir.write("Dockerfile", "FROM busybox:latest\nFROM alpine:edge\nFROM x:99999999999999999999\n");
  TempDir logs;
  dir.write("script.json", R"({"routes": {}})");
  FakeServer hub(dir.path() / "script.json", logs.path() / "requests.jsonl");
  fs::remove(dir.path() / "script.json");
  auto check = run_bramix(dir.path(), {}, docker_env(hub));
  EXPECT_EQ(check.status, 0) << check.err;
  EXPECT_EQ(check.out, "── docker (Dockerfile) ──\n  ✓ 3 dependencies are up to date.\n");
  EXPECT_EQ(check.err, "");
  EXPECT_EQ(read_file(logs.path() / "requests.jsonl"), "");
}

// A reference holding "$" in any form (a build argument, a compose variable, a workflow
// expression) names no image yet: it gives no entry and costs no request, in every kind of
// manifest. A "$" in a FROM option leaves the line's own image alone.
TEST(DockerE2E, VariableReferencesGiveNoEntry) {
  Case c("variables");
  TempDir logs;
  FakeServer hub(FIXTURES / "variables/script.json", logs.path() / "requests.jsonl");
  auto list = run_bramix(c.dir.path(), {"list", "--only", "docker"}, docker_env(hub));
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(list.out, "── docker (ci.yml, Dockerfile, docker-compose.yml) ──\n"
                      "  dependencies:\n"
                      "    nginx   1.25\n"
                      "  build-dependencies:\n"
                      "    alpine  3.18\n\n");

  auto update = run_bramix(c.dir.path(), {"update", "--all", "--only", "docker"}, docker_env(hub));
  EXPECT_EQ(update.status, 0) << update.err;
  EXPECT_EQ(update.err, "");
  EXPECT_EQ(tree_files(c.dir.path()), tree_files(FIXTURES / "variables/after"));
  const std::string alpine = "/v2/repositories/library/alpine/tags?page_size=100";
  const std::string nginx = "/v2/repositories/library/nginx/tags?page_size=100";
  // The flow's check and the update's own.
  EXPECT_EQ(logged_targets(logs.path() / "requests.jsonl"),
            (std::multiset<std::string>{alpine, alpine, nginx, nginx}));
}

// Five full pages whose fifth still links to a sixth: the sixth is never asked for. Each page
// is its own server, so every `next` can name the following server's address.
TEST(DockerE2E, TagListingStopsAfterFivePages) {
  TempDir work;
  std::vector<std::unique_ptr<FakeServer>> servers;
  std::string next_url;
  for (int page = 6; page >= 1; --page) {
    nlohmann::json results = nlohmann::json::array();
    for (int i = 1; i <= 100; ++i)
      results.push_back({{"name", fmt::format("{}.{}", page == 6 ? 9 : 1, (page - 1) * 100 + i)}});
    nlohmann::json body = {{"results", results}};
    body["next"] = next_url.empty() ? nlohmann::json(nullptr) : nlohmann::json(next_url);
    std::string target =
        page == 1 ? "/v2/repositories/library/nginx/tags" : fmt::format("/page/{}", page);
    nlohmann::json script = {{"routes", {{target, {{"json", body}}}}}};
    auto script_path = work.path() / fmt::format("page{}.json", page);
    std::ofstream(script_path) << script.dump();
    servers.push_back(
        std::make_unique<FakeServer>(script_path, work.path() / fmt::format("page{}.log", page)));
    next_url = servers.back()->url() + fmt::format("/page/{}?page_size=100", page);
  }
  TempDir dir;
  dir.write("Dockerfile", "FROM nginx:1.0\n");
  auto check = run_bramix(dir.path(), {}, docker_env(*servers.back()));
  EXPECT_EQ(check.status, 0) << check.err;
  EXPECT_EQ(check.out, "── docker (Dockerfile) ──\n"
                       "  1 updates available (0 up to date):\n\n"
                       "  build-dependencies:\n"
                       "    nginx  1.0  →  1.500\n\n");
  EXPECT_EQ(check.err, "");
  EXPECT_TRUE(read_file(work.path() / "page6.log").empty());
  auto first = read_file(work.path() / "page1.log");
  EXPECT_NE(first.find("\"/v2/repositories/library/nginx/tags?page_size=100\""), std::string::npos)
      << first;
  EXPECT_NE(read_file(work.path() / "page5.log").find("\"/page/5?page_size=100\""),
            std::string::npos);
}

// `update --all` rewrites only the image tokens; every manifest comes back with LF line ends and
// a missing final newline stays missing.
TEST(DockerE2E, UpdateAllRewritesEveryManifest) {
  struct Run {
    const char* fixture;
    const char* updated; // the flow's closing line: the number of names passed
  } runs[] = {{"mixed", "  ✓ Updated 6 dependencies.\n\n"},
              {"crlf", "  ✓ Updated 2 dependencies.\n\n"}};
  for (const auto& run : runs) {
    SCOPED_TRACE(run.fixture);
    Case c(run.fixture);
    FakeServer hub(FIXTURES / run.fixture / "script.json");
    auto update =
        run_bramix(c.dir.path(), {"update", "--all", "--only", "docker"}, docker_env(hub));
    EXPECT_EQ(update.status, 0) << update.err;
    EXPECT_TRUE(update.out.ends_with(run.updated)) << update.out;
    EXPECT_EQ(tree_files(c.dir.path()), tree_files(FIXTURES / run.fixture / "after"));
  }
}

} // namespace
} // namespace bramix::e2e
