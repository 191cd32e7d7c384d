// The container-image plugin's look-ups and update against the in-process fake Docker Hub.

#include "fake/fake_server.hpp"
#include "platform/async/runtime.hpp"
#include "plugins/docker/docker.hpp"
#include "plugins/docker/lookup.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>

namespace bramix::plugins {
namespace {

using fake::Answer;

// Drives the coroutine to completion on async::run_main and hands back its value. The optional
// means T need not be default-constructible, and run_main's int result is ignored.
template <class T> T run(std::function<async::Task<T>()> body) {
  std::optional<T> out;
  async::run_main([&]() -> async::Task<int> {
    out.emplace(co_await body());
    co_return 0;
  });
  return std::move(*out);
}

// Fixture that points the plugin at the in-process fake hub and gives it a fresh root directory
// for manifests.
class DockerHub : public ::testing::Test {
protected:
  void SetUp() override {
    // Set before any request is made; the final 1 overwrites any value already present in the
    // environment.
    setenv("BRAMIX_DOCKER_HUB_URL", hub_.url().c_str(), 1);
    // Makes requests to the loopback fake server skip any proxy set in the environment.
    setenv("no_proxy", "127.0.0.1", 1);
    root_ = fs::temp_directory_path() / ("bramix-dock-" + std::to_string(std::random_device{}()));
    fs::create_directories(root_);
  }
  void TearDown() override {
    unsetenv("BRAMIX_DOCKER_HUB_URL");
    fs::remove_all(root_);
  }
  void write(const fs::path& rel, std::string_view content) {
    fs::create_directories((root_ / rel).parent_path());
    std::ofstream(root_ / rel, std::ios::binary) << content;
  }
  std::string read(const fs::path& rel) {
    std::ifstream in(root_ / rel, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Registers a JSON answer on the tags path of a repository. Requests carry a page_size query,
  // which the requests_to checks below spell out in full.
  void tags(const std::string& repo, const std::string& json) {
    hub_.add("/v2/repositories/" + repo + "/tags", Answer::json(json));
  }
  // Runs an update with a default Config; an empty selection takes every candidate, as the test
  // below shows.
  Result<std::size_t> update(std::vector<std::string> selected) {
    Config config;
    return run<Result<std::size_t>>([&]() { return plugin_.update(root_, selected, config); });
  }
  Result<DependencyList> check() {
    Config config;
    // Limits the check to one lookup at a time.
    config.docker_concurrency = 1;
    return run<Result<DependencyList>>([&]() { return plugin_.check_updates(root_, config); });
  }
  fake::Server hub_;
  fs::path root_;
  // The shared default client sends real HTTP, which here reaches the fake hub.
  DockerPlugin plugin_{*http::default_client()};
};

// Only postgres is selected, so nginx keeps 1.25 although the hub offers 1.27. Postgres moves to
// 16.4, and the suffixed 17-alpine tag is not taken.
TEST_F(DockerHub, UpdateRetagsTheSelectedImageInEveryFile) {
  tags("library/postgres", R"({"results": [{"name": "16.4"}, {"name": "17-alpine"}]})");
  tags("library/nginx", R"({"results": [{"name": "1.27"}]})");
  write("Dockerfile", "FROM postgres:16.2 AS db\r\nFROM nginx:1.25\r\n");
  write("compose.yml", "services:\n  db:\n    image: \"postgres:16.2\" # main\n");
  write("docker-compose.yml", "services:\r\n  x:\r\n    image: busybox:latest");
  auto done = update({"postgres"});
  ASSERT_TRUE(done) << done.error().message();
  // The CRLF Dockerfile comes back with LF ends, as does the docker-compose.yml that had nothing
  // to change.
  EXPECT_EQ(read("Dockerfile"), "FROM postgres:16.4 AS db\nFROM nginx:1.25\n");
  EXPECT_EQ(read("compose.yml"), "services:\n  db:\n    image: \"postgres:16.4\" # main\n");
  EXPECT_EQ(read("docker-compose.yml"), "services:\n  x:\n    image: busybox:latest");
  // The request asked for 100 tags a page; the tag "latest" cost none.
  EXPECT_EQ(hub_.requests_to("/v2/repositories/library/postgres/tags?page_size=100").size(), 2u);
  EXPECT_TRUE(hub_.requests_to("/v2/repositories/library/busybox/tags?page_size=100").empty());
}

// A docker.io/ prefix is kept on rewrite. bitnami/redis is looked up under its own namespace and
// plain postgres under library/, and redis takes 7.4.1 over 7.4.0.
TEST_F(DockerHub, UpdateWithoutSelectionTakesEveryCandidate) {
  tags("library/postgres", R"({"results": [{"name": "16.4"}]})");
  tags("bitnami/redis", R"({"results": [{"name": "7.4.1"}, {"name": "7.4.0"}]})");
  write("Dockerfile", "FROM docker.io/bitnami/redis:7.2.0\nFROM postgres:16.2\n");
  ASSERT_TRUE(update({}));
  EXPECT_EQ(read("Dockerfile"), "FROM docker.io/bitnami/redis:7.4.1\nFROM postgres:16.4\n");
}

// The next URL is followed exactly as given, query included, so node's result comes from page two.
// A failing later page fails the whole python lookup, a reply without results fails ruby, and a
// quay.io image is refused.
TEST_F(DockerHub, FollowsNextVerbatimAndFailsOnAnyPage) {
  hub_.add("/v2/repositories/library/node/tags",
           Answer::json(R"({"results": [{"name": "20.1"}], "next": ")" + hub_.url() +
                        R"(/more?page=2&page_size=100"})"));
  hub_.add("/more?page=2&page_size=100", Answer::json(R"({"results": [{"name": "22.0"}]})"));
  hub_.add("/v2/repositories/library/python/tags",
           Answer::json(R"({"results": [{"name": "3.13"}], "next": ")" + hub_.url() + R"(/bad"})"));
  hub_.add("/bad", Answer::with(404, "no such page"));
  // Valid JSON without a results array still counts as a parse failure.
  hub_.add("/v2/repositories/library/ruby/tags", Answer::json(R"({"count": 0})"));
  write("Dockerfile", "FROM node:18.0\nFROM python:3.11\nFROM ruby:3.3\nFROM quay.io/x/y:1.0\n");
  // Captures stderr around the check, because each failed lookup is reported there as a warning
  // while the check as a whole still succeeds.
  testing::internal::CaptureStderr();
  auto deps = check();
  auto err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(deps);
  ASSERT_EQ(deps->size(), 4u);
  EXPECT_EQ((*deps)[0].latest.value_or(""), "22.0");
  for (std::size_t i = 1; i < 4; ++i) {
    EXPECT_TRUE((*deps)[i].lookup_failed) << (*deps)[i].name;
    EXPECT_FALSE((*deps)[i].latest);
  }
  EXPECT_NE(err.find("  warning: failed to check python: request failed with status 404 Not "
                     "Found: no such page\n"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("  warning: failed to check ruby: failed to parse JSON response\n"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("  warning: failed to check quay.io/x/y: unsupported image registry\n"),
            std::string::npos)
      << err;
}

} // namespace
} // namespace bramix::plugins
