// Listing errors of the three plugins: which message names the file, and which is the bare
// system error.
#include "fake/fake_server.hpp"
#include "platform/async/runtime.hpp"
#include "platform/fs.hpp"
#include "plugins/cargo/cargo.hpp"
#include "plugins/pyproject/pyproject.hpp"
#include "plugins/requirements/requirements.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace bramix::plugins {
namespace {

struct TempTree {
  fs::path root;
  TempTree() {
    root = fs::temp_directory_path() /
           ("bramix-python-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    fs::create_directories(root);
  }
  ~TempTree() { fs::remove_all(root); }
  void write(const char* name, std::string_view text) const {
    std::ofstream(root / name, std::ios::binary) << text;
  }
  static inline int counter = 0;
};

std::vector<std::string> list_error(const Plugin& plugin, const fs::path& dir) {
  std::vector<std::string> chain;
  async::run_main([&]() -> async::Task<int> {
    auto listed = co_await plugin.list_dependencies(dir);
    if (!listed)
      chain = listed.error().chain();
    co_return 0;
  });
  return chain;
}

TEST(ListingErrors, NameTheFileWhereTheFormatSaysSo) {
  CargoPlugin cargo{http::Client{}};
  PyprojectPlugin pyproject{http::Client{}};
  RequirementsPlugin requirements{http::Client{}};
  TempTree tree;
  auto dir = tree.root.string();

  auto missing = list_error(cargo, tree.root);
  ASSERT_EQ(missing.size(), 2u);
  EXPECT_EQ(missing[0], "failed to read " + dir + "/Cargo.toml");
  EXPECT_EQ(missing[1], "No such file or directory (os error 2)");
  EXPECT_EQ(list_error(pyproject, tree.root)[0], "failed to read " + dir + "/pyproject.toml");
  EXPECT_EQ(list_error(requirements, tree.root),
            std::vector<std::string>{"No such file or directory (os error 2)"});

  tree.write("Cargo.toml", "[dependencies\n");
  tree.write("pyproject.toml", "[project]\ndependencies = [\n");
  EXPECT_EQ(list_error(cargo, tree.root)[0], "failed to parse " + dir + "/Cargo.toml");
  EXPECT_EQ(list_error(cargo, tree.root).size(), 2u);
  EXPECT_EQ(list_error(pyproject, tree.root)[0], "failed to parse " + dir + "/pyproject.toml");
  EXPECT_FALSE(pyproject.detect(tree.root));

  tree.write("Cargo.toml", "[dependencies]\nfoo = \"\xff\"\n");
  tree.write("requirements.txt", "foo\xff>=1\n");
  auto not_utf8 = list_error(cargo, tree.root);
  ASSERT_EQ(not_utf8.size(), 2u);
  EXPECT_EQ(not_utf8[0], "failed to read " + dir + "/Cargo.toml");
  EXPECT_EQ(not_utf8[1], "stream did not contain valid UTF-8");
  EXPECT_EQ(list_error(requirements, tree.root),
            std::vector<std::string>{"stream did not contain valid UTF-8"});

  fs::remove(tree.root / "requirements.txt");
  fs::create_directory(tree.root / "requirements.txt");
  EXPECT_TRUE(requirements.detect(tree.root));
  EXPECT_EQ(list_error(requirements, tree.root),
            std::vector<std::string>{"Is a directory (os error 21)"});
}

std::vector<std::string> update_error(const Plugin& plugin, const fs::path& dir) {
  std::vector<std::string> chain;
  async::run_main([&]() -> async::Task<int> {
    auto done = co_await plugin.update(dir, {}, Config{});
    if (!done)
      chain = done.error().chain();
    co_return 0;
  });
  return chain;
}

// An update that cannot read or parse its manifest ends with the bare error, before any look-up,
// and leaves the file as it was.
TEST(UpdateErrors, BareErrorsBeforeAnyLookUp) {
  fake::Server server;
  ::setenv("BRAMIX_CRATES_API_URL", server.url().c_str(), 1);
  ::setenv("BRAMIX_PYPI_URL", server.url().c_str(), 1);
  ::setenv("no_proxy", "127.0.0.1", 1);
  CargoPlugin cargo{http::Client{}};
  PyprojectPlugin pyproject{http::Client{}};
  RequirementsPlugin requirements{http::Client{}};
  struct Case {
    const Plugin* plugin;
    const char* file;
    const char* text; // nullptr: no file at all
    const char* error;
  } cases[] = {
      {&cargo, "Cargo.toml", nullptr, "No such file or directory (os error 2)"},
      {&pyproject, "pyproject.toml", nullptr, "No such file or directory (os error 2)"},
      {&requirements, "requirements.txt", nullptr, "No such file or directory (os error 2)"},
      {&cargo, "Cargo.toml", "[dependencies]\nfoo = \"1\" # \xff\n",
       "stream did not contain valid UTF-8"},
      {&pyproject, "pyproject.toml", "[project]\ndependencies = [\"a\"] # \xff\n",
       "stream did not contain valid UTF-8"},
      {&requirements, "requirements.txt", "a>=1 # \xff\n", "stream did not contain valid UTF-8"},
      {&cargo, "Cargo.toml", "[dependencies\nfoo = \"1\"\n", nullptr},
      {&pyproject, "pyproject.toml", "[project]\ndependencies = [\"a\"\n", nullptr},
  };
  for (const auto& c : cases) {
    TempTree tree;
    if (c.text)
      tree.write(c.file, c.text);
    auto chain = update_error(*c.plugin, tree.root);
    ASSERT_EQ(chain.size(), 1u) << c.file << ": " << testing::PrintToString(chain);
    if (c.error)
      EXPECT_EQ(chain[0], c.error) << c.file;
    else
      EXPECT_NE(chain[0].find("line"), std::string::npos) << chain[0];
    if (c.text) {
      auto after = fs_util::read_file(tree.root / c.file);
      EXPECT_EQ(after ? *after : "", c.text) << c.file;
    }
  }
  EXPECT_TRUE(server.requests().empty());
  ::unsetenv("BRAMIX_CRATES_API_URL");
  ::unsetenv("BRAMIX_PYPI_URL");
}

} // namespace
} // namespace bramix::plugins
