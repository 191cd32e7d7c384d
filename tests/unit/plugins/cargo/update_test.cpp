// The plugins' `update` on the update fixture trees (tests/e2e/fixtures/<plugin>/update), run
// in-process against the fake services: every manifest of the tree is updated with all
// candidates, and each file must then equal its expected form (or stay as it was).
#include "fake/fake_server.hpp"
#include "platform/async/runtime.hpp"
#include "platform/fs.hpp"
#include "plugins/cargo/cargo.hpp"
#include "plugins/pyproject/pyproject.hpp"
#include "plugins/requirements/requirements.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <unistd.h>

namespace bramix::plugins {

namespace {

std::string slurp(const fs::path& path) {
  auto text = fs_util::read_file(path);
  return text ? *text : std::string();
}

// A copy of a fixture tree, removed at the end.
struct TreeCopy {
  fs::path root;
  explicit TreeCopy(const fs::path& from) {
    static int counter = 0;
    root = fs::temp_directory_path() /
           ("bramix-update-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    fs::copy(from, root, fs::copy_options::recursive);
  }
  ~TreeCopy() { fs::remove_all(root); }
};

} // namespace

// Runs `plugin.update` with no selection on every directory of the fixture tree holding its
// manifest, then compares every file. Returns the requests' targets the fake server saw.
std::vector<std::string> run_update_fixture(const Plugin& plugin, const std::string& folder,
                                            const char* url_variable, bool preserve_range) {
  auto dir = fs::path(BRAMIX_SOURCE_DIR) / "tests/e2e/fixtures" / folder / "update";
  fake::Server server;
  server.load_script(nlohmann::json::parse(slurp(dir / "script.json")), dir);
  ::setenv(url_variable, server.url().c_str(), 1);
  ::setenv("no_proxy", "127.0.0.1", 1);
  TreeCopy tree(dir / "tree");

  Config config;
  config.preserve_range = preserve_range;
  for (const auto& entry : fs::recursive_directory_iterator(tree.root)) {
    if (entry.path().filename() != plugin.file_name())
      continue;
    Result<std::size_t> done;
    async::run_main([&]() -> async::Task<int> {
      done = co_await plugin.update(entry.path().parent_path(), {}, config);
      co_return 0;
    });
    EXPECT_TRUE(done) << entry.path() << ": " << (done ? "" : done.error().message());
  }
  ::unsetenv(url_variable);

  for (const auto& entry : fs::recursive_directory_iterator(dir / "tree")) {
    if (!entry.is_regular_file())
      continue;
    auto relative = fs::relative(entry.path(), dir / "tree");
    auto want = dir / "expected/tree" / relative;
    EXPECT_EQ(slurp(tree.root / relative), slurp(fs::exists(want) ? want : entry.path()))
        << relative;
  }
  std::vector<std::string> targets;
  for (const auto& request : server.requests())
    targets.push_back(request.target);
  return targets;
}

namespace {

TEST(CargoUpdate, RewritesTheFixtureTree) {
  CargoPlugin plugin{http::Client{"bramix/0.9.1", {}}};
  auto targets = run_update_fixture(plugin, "cargo", "BRAMIX_CRATES_API_URL", true);
  EXPECT_FALSE(targets.empty());
}

TEST(CargoUpdate, SelectedNamesOnlyAndFailuresLeaveTheFile) {
  fake::Server server;
  server.add("/api/v1/crates/a", fake::Answer::json(R"({"crate":{"max_stable_version":"2.0.0"}})"));
  server.add("/api/v1/crates/b", fake::Answer::json(R"({"crate":{"max_stable_version":"3.0.0"}})"));
  ::setenv("BRAMIX_CRATES_API_URL", server.url().c_str(), 1);
  TreeCopy tree(fs::path(BRAMIX_SOURCE_DIR) / "tests/e2e/fixtures/cargo/list/tree/inline");
  auto manifest = tree.root / "Cargo.toml";
  auto before = slurp(manifest);
  CargoPlugin plugin{http::Client{"bramix/0.9.1", {}}};
  Result<std::size_t> done;
  const std::vector<std::string> selected = {"b"};
  async::run_main([&]() -> async::Task<int> {
    done = co_await plugin.update(tree.root, selected, Config{});
    co_return 0;
  });
  ASSERT_TRUE(done);
  auto after = before;
  after.replace(after.find("b = \"2\""), 7, "b = \"3.0.0\"");
  EXPECT_EQ(slurp(manifest), after);

  // A manifest the editor cannot parse is left alone, and nothing is looked up.
  std::ofstream(manifest, std::ios::trunc) << "[dependencies\na = \"1\"\n";
  auto requests = server.requests().size();
  async::run_main([&]() -> async::Task<int> {
    done = co_await plugin.update(tree.root, {}, Config{});
    co_return 0;
  });
  EXPECT_FALSE(done);
  EXPECT_EQ(slurp(manifest), "[dependencies\na = \"1\"\n");
  EXPECT_EQ(server.requests().size(), requests);
  ::unsetenv("BRAMIX_CRATES_API_URL");
}

// A renamed crate is asked for under its package, and selected and rewritten under its key.
TEST(CargoUpdate, RenamedCrateIsSelectedByItsKey) {
  auto fixture = fs::path(BRAMIX_SOURCE_DIR) / "tests/e2e/fixtures/cargo/renamed";
  fake::Server server;
  server.load_script(nlohmann::json::parse(slurp(fixture / "script.json")), fixture);
  ::setenv("BRAMIX_CRATES_API_URL", server.url().c_str(), 1);
  TreeCopy tree(fixture / "tree");
  auto manifest = tree.root / "Cargo.toml";
  auto before = slurp(manifest);
  CargoPlugin plugin{http::Client{"bramix/0.9.1", {}}};
  Result<std::size_t> done;
  const std::vector<std::string> selected = {"futures03"};
  async::run_main([&]() -> async::Task<int> {
    done = co_await plugin.update(tree.root, selected, Config{});
    co_return 0;
  });
  ::unsetenv("BRAMIX_CRATES_API_URL");
  ASSERT_TRUE(done) << done.error().message();
  EXPECT_EQ(*done, 1u);
  auto after = before;
  after.replace(after.find("version = \"0.3\""), 15, "version = \"0.4.1\"");
  EXPECT_EQ(slurp(manifest), after);
  EXPECT_TRUE(server.requests_to("/api/v1/crates/futures03").empty());
  EXPECT_TRUE(server.requests_to("/api/v1/crates/lsp-types").empty());
  EXPECT_EQ(server.requests_to("/api/v1/crates/futures").size(), 1u);
}

} // namespace
} // namespace bramix::plugins
