#include "platform/toml_edit/document.hpp"
#include "unit/toml_edit/support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace bramix::toml_edit {
namespace {

namespace fs = std::filesystem;
using testing::expect_same_tree;
using testing::reference_parse;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Parses, writes back and compares with toml++; returns false after the first fault.
void expect_lossless(const fs::path& path) {
  SCOPED_TRACE(path.string());
  auto text = read_file(path);
  auto doc = Document::parse(text);
  ASSERT_TRUE(doc) << doc.error().message();
  EXPECT_EQ(doc->to_string(), text);
  std::string error;
  auto ref = reference_parse(text, &error);
  ASSERT_TRUE(ref) << error;
  expect_same_tree(doc->root(), *ref, "root");
}

std::vector<fs::path> files_under(const fs::path& dir, auto keep) {
  std::vector<fs::path> out;
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    if (entry.is_regular_file() && keep(entry.path()))
      out.push_back(entry.path());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(TomlCorpus, FixturesRoundTrip) {
  auto files = files_under(fs::path(BRAMIX_SOURCE_DIR) / "tests/fixtures/toml",
                           [](const fs::path& p) { return p.extension() == ".toml"; });
  ASSERT_FALSE(files.empty());
  for (const auto& f : files)
    expect_lossless(f);
}

// The Cargo manifests of Debian's packaged crates: real files written by many hands.
TEST(TomlCorpus, DebianCargoManifestsRoundTrip) {
  fs::path registry = "/usr/share/cargo/registry";
  if (!fs::is_directory(registry))
    GTEST_SKIP() << registry << " is absent (librust-*-dev packages not installed)";
  auto files = files_under(registry, [](const fs::path& p) {
    return p.filename() == "Cargo.toml" || p.filename() == "Cargo.toml.orig";
  });
  if (files.empty())
    GTEST_SKIP() << "no Cargo.toml under " << registry;
  for (const auto& f : files)
    expect_lossless(f);
}

} // namespace
} // namespace bramix::toml_edit
