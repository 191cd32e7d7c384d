/*
 * Checks the editor against real and fixture manifests. Each file is parsed and written back, and
 * the text must be unchanged and the tree must match toml++. For dependency tables, every version
 * is then rewritten to a marked string, and the same change is made by hand on a toml++ tree. The
 * test then requires three things: toml++ reads exactly that tree from the new text, the editor
 * reparses its own output, and only marked values and lines differ. The system registry tests skip
 * when that directory is absent.
 */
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
  // Binary mode keeps carriage returns, so CRLF files are compared byte for byte.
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
  // An ASSERT here returns from this helper only, so the remaining files are still checked.
  ASSERT_TRUE(doc) << doc.error().message();
  EXPECT_EQ(doc->to_string(), text);
  std::string error;
  auto ref = reference_parse(text, &error);
  ASSERT_TRUE(ref) << error;
  expect_same_tree(doc->root(), *ref, "root");
}

// The paths are sorted so that the run order and the failure output do not depend on the directory
// iteration order.
std::vector<fs::path> files_under(const fs::path& dir, auto keep) {
  std::vector<fs::path> out;
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    if (entry.is_regular_file() && keep(entry.path()))
      out.push_back(entry.path());
  std::sort(out.begin(), out.end());
  return out;
}

// getline drops the '\n' but keeps any '\r'. A final line break adds no empty line. Both texts are
// split the same way, so CRLF files still line up.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    out.push_back(line);
  return out;
}

// The leading quote makes a find hit only inside a basic-string value. `marker.substr(1)` drops
// the quote to build the value's text.
constexpr std::string_view marker = "\"9.9.9-";

// Expects `after` to be `before` with some values replaced by marked strings (their line's
// text before and after the value unchanged) and some marked lines added.
void expect_only_marked_changes(const std::string& before, const std::string& after) {
  auto b = split_lines(before), a = split_lines(after);
  std::size_t i = 0, j = 0;
  // Walks both line lists together. Equal lines advance both sides. Any difference must be either
  // a replaced value or an inserted line.
  while (i < b.size() && j < a.size()) {
    if (b[i] == a[j]) {
      ++i, ++j;
      continue;
    }
    auto p = a[j].find(marker);
    ASSERT_NE(p, std::string::npos) << "unexpected change: " << b[i] << " -> " << a[j];
    // If the next new line equals the current old line, then a[j] was inserted and only j moves
    // on.
    if (j + 1 < a.size() && a[j + 1] == b[i]) {
      ++j; // an added line
      continue;
    }
    // `e` is just past the closing quote of the marked value. The search starts at p + 1, which
    // skips the opening quote.
    auto e = a[j].find('"', p + 1) + 1;
    // Example: with `foo = "1.0" # x` becoming `foo = "9.9.9-foo" # x`, the text before the value
    // is `foo = ` and the text after it is ` # x`. Both must match the old line.
    EXPECT_TRUE(b[i].starts_with(a[j].substr(0, p))) << b[i] << " -> " << a[j];
    EXPECT_TRUE(b[i].ends_with(a[j].substr(e))) << b[i] << " -> " << a[j];
    ++i, ++j;
  }
  // Every old line must be used up, so no line was dropped.
  EXPECT_EQ(i, b.size());
  // Any lines left over on the new side must be marked lines that were added.
  for (; j < a.size(); ++j)
    EXPECT_NE(a[j].find(marker), std::string::npos) << a[j];
}

// Rewrites every dependency version the way the Cargo plugin does, mirrors the change on the
// toml++ tree, and expects toml++ to read exactly that from the new text.
void expect_cargo_edits_exact(const fs::path& path, std::size_t& edits) {
  SCOPED_TRACE(path.string());
  auto text = read_file(path);
  auto doc = Document::parse(text);
  ASSERT_TRUE(doc) << doc.error().message();
  auto expected = reference_parse(text);
  ASSERT_TRUE(expected);
  for (const char* name : {"dependencies", "dev-dependencies", "build-dependencies"}) {
    auto table = doc->root().get(name);
    // Missing tables and tables not written as standard tables are skipped.
    if (!table || !table->is_standard_table())
      continue;
    auto* ref = expected->get(name)->as_table();
    for (auto& m : table->members()) {
      // The key is part of the value, so each member gets a distinct string that can be traced
      // back to it.
      auto v = std::string(marker.substr(1)) + m.key;
      // Every member is counted, including forms that get no edit.
      ++edits;
      if (m.item.is_string()) {
        ASSERT_TRUE(m.item.replace(v));
        ref->insert_or_assign(m.key, v);
      } else if (m.item.is_inline_table()) {
        // An inline table is edited only when it already has a version, because `set` does not
        // extend inline tables.
        if (auto version = m.item.get("version")) {
          ASSERT_TRUE(version->replace(v));
          ref->get(m.key)->as_table()->insert_or_assign("version", v);
        }
      } else if (m.item.is_standard_table()) {
        // `set` on a standard table either replaces an existing version or adds a new line.
        ASSERT_TRUE(m.item.set("version", v)) << m.key;
        ref->get(m.key)->as_table()->insert_or_assign("version", v);
      }
    }
  }
  auto after = doc->to_string();
  std::string error;
  auto actual = reference_parse(after, &error);
  ASSERT_TRUE(actual) << error << "\n" << after;
  // toml++ must read exactly the hand-edited tree from the editor's output.
  EXPECT_EQ(*actual, *expected);
  auto again = Document::parse(after);
  ASSERT_TRUE(again) << again.error().message();
  expect_same_tree(again->root(), *actual, "root");
  expect_only_marked_changes(text, after);
}

TEST(TomlCorpus, FixturesRoundTrip) {
  auto files = files_under(fs::path(BRAMIX_SOURCE_DIR) / "tests/fixtures/toml",
                           [](const fs::path& p) { return p.extension() == ".toml"; });
  // An empty fixture directory would otherwise pass without checking anything.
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

TEST(TomlCorpus, DebianCargoManifestsTakeEveryVersionEdit) {
  fs::path registry = "/usr/share/cargo/registry";
  if (!fs::is_directory(registry))
    GTEST_SKIP() << registry << " is absent (librust-*-dev packages not installed)";
  auto files = files_under(registry, [](const fs::path& p) {
    return p.filename() == "Cargo.toml" || p.filename() == "Cargo.toml.orig";
  });
  std::size_t edits = 0;
  for (const auto& f : files)
    expect_cargo_edits_exact(f, edits);
  // On average there must be more than one edited member per file, which shows that the edits are
  // reached at all.
  EXPECT_GT(edits, files.size());
}

TEST(TomlCorpus, FixtureManifestTakesEveryVersionEdit) {
  std::size_t edits = 0;
  expect_cargo_edits_exact(fs::path(BRAMIX_SOURCE_DIR) / "tests/fixtures/toml/cargo-manifest.toml",
                           edits);
  // The fixture holds 10 members across the three dependency tables, and every one is counted.
  EXPECT_EQ(edits, 10u);
}

} // namespace
} // namespace bramix::toml_edit
