// Listing errors of the three plugins: which message names the file, and which is the bare
// system error.
#include "platform/async/runtime.hpp"
#include "plugins/cargo.hpp"
#include "plugins/pyproject.hpp"
#include "plugins/requirements.hpp"

#include <gtest/gtest.h>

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

} // namespace
} // namespace bramix::plugins
