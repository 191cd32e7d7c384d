/*
 * Tests for reading Cargo manifests. list_text turns manifest text into a dependency list, and
 * list_entries also pairs each entry with its source: the crate asked for and whether the public
 * registry is asked. strip_build_metadata cuts a "+..." suffix, and is_up_to_date decides whether
 * a requirement already admits the latest version. Listing tests feed inline TOML and compare
 * against expected tables in the order the code returns them.
 */
#include "plugins/cargo/cargo.hpp"

#include <gtest/gtest.h>

namespace bramix::plugins::cargo {
namespace {

// A comparable projection of name, current text and kind, so a whole listing checks with one
// EXPECT_EQ.
struct Listed {
  std::string name;
  std::string current;
  DependencyKind kind;
  bool operator==(const Listed&) const = default;
};

using K = DependencyKind;

// The expected list keeps only entries with a string requirement. The path, workspace, git,
// integer-version and bare-integer entries are dropped, and target-specific and
// [workspace.dependencies] tables are not read. Output runs normal, then dev, then build, sorted
// by name within each kind by byte order, so "Zed" precedes "alpha". serde appears once per kind.
TEST(CargoListing, ReadsThreeTablesInAllForms) {
  auto text = R"([package]
name = "x"
version = "0.1.0"

[build-dependencies]
cc = "1.0"

[dev-dependencies]
serde = { version = "1.0.100", features = ["derive"] }

[dependencies]
tokio = { version = "1", features = ["full"] }
Zed = "0.1"
serde = "1.0"
qux = { path = "../qux" }
quux = { workspace = true }
gitdep = { git = "https://example.invalid/g.git" }
badver = { version = 1 }
num = 5
alpha.version = "0.3"

[dependencies.baz]
version = "0.8"
default-features = false

[target.'cfg(unix)'.dependencies]
libc = "0.2"

[workspace.dependencies]
anyhow = "1"
)";
  auto deps = list_text(text);
  ASSERT_TRUE(deps) << deps.error().message();
  std::vector<Listed> got;
  for (const auto& d : *deps) {
    got.push_back({d.name, d.current, d.kind});
    // Listing only reads the text; no lookup result is set on any entry.
    EXPECT_FALSE(d.latest);
    EXPECT_FALSE(d.up_to_date);
  }
  std::vector<Listed> want = {
      {"Zed", "0.1", K::Normal},   {"alpha", "0.3", K::Normal}, {"baz", "0.8", K::Normal},
      {"serde", "1.0", K::Normal}, {"tokio", "1", K::Normal},   {"serde", "1.0.100", K::Dev},
      {"cc", "1.0", K::Build},
  };
  EXPECT_EQ(got, want);
}

// The listing keeps the key as the name; the source says which crate is asked for, and whether
// the public registry is asked at all (not for a path, git or other registry's entry).
TEST(CargoListing, SourcesOfRenamedPathAndGitEntries) {
  auto text = R"([dependencies]
lsp-types = { version = "0.11.0", package = "gen-lsp-types" }
grep = { version = "0.3.1", path = "crates/grep" }
slog-global = { version = "0.1", git = "https://example.invalid/s.git", rev = "d592f88" }
local-renamed = { version = "1", path = "../x", package = "x" }
odd-package = { version = "1", package = 5 }
plain = "1"
company-auth = { version = "1.4", registry = "company" }
log = { version = "0.4", registry-index = "sparse+https://cargo.company.example/index/" }

[dependencies.company-metrics]
version = "0.9"
registry = "company"

[dev-dependencies.futures03]
package = "futures"
version = "0.3"

[build-dependencies]
util.version = "0.1"
util.git = "https://example.invalid/u.git"
testkit.version = "2"
testkit.registry = "company"
)";
  // An entry with a path, git, registry or registry-index key is not from the public registry even
  // when it has a version. package falls back to the key when "package" is not a string, as
  // odd-package shows. Order is by name within normal, dev, build.
  struct Want {
    const char* name;
    DependencyKind kind;
    const char* package;
    bool registry;
  } want[] = {
      {"company-auth", K::Normal, "company-auth", false},
      {"company-metrics", K::Normal, "company-metrics", false},
      {"grep", K::Normal, "grep", false},
      {"local-renamed", K::Normal, "x", false},
      {"log", K::Normal, "log", false},
      {"lsp-types", K::Normal, "gen-lsp-types", true},
      {"odd-package", K::Normal, "odd-package", true},
      {"plain", K::Normal, "plain", true},
      {"slog-global", K::Normal, "slog-global", false},
      {"futures03", K::Dev, "futures", true},
      {"testkit", K::Build, "testkit", false},
      {"util", K::Build, "util", false},
  };
  auto entries = list_entries(text);
  ASSERT_TRUE(entries) << entries.error().message();
  // The size is checked first so the indexed loop cannot read past the end of entries.
  ASSERT_EQ(entries->size(), std::size(want));
  for (std::size_t i = 0; i < std::size(want); ++i) {
    const auto& got = (*entries)[i];
    EXPECT_EQ(got.dep.name, want[i].name);
    EXPECT_EQ(got.dep.kind, want[i].kind) << want[i].name;
    EXPECT_EQ(got.source.package, want[i].package) << want[i].name;
    EXPECT_EQ(got.source.registry, want[i].registry) << want[i].name;
  }
}

// A top-level inline table is read like a section, and a dependency table whose value is not a
// table ("oops") is skipped rather than failing. Only malformed TOML, here an unclosed header,
// makes list_text fail.
TEST(CargoListing, InlineTopLevelTablesAndWrongShapes) {
  auto deps = list_text("dependencies = { b = \"2\", a = { version = \"1\" } }\n"
                        "dev-dependencies = \"oops\"\n");
  ASSERT_TRUE(deps);
  ASSERT_EQ(deps->size(), 2u);
  EXPECT_EQ((*deps)[0].name, "a");
  EXPECT_EQ((*deps)[1].name, "b");
  EXPECT_FALSE(list_text("[dependencies\n"));
}

TEST(CargoVersion, BuildMetadataIsCut) {
  EXPECT_EQ(strip_build_metadata("1.4.0+zstd.1.5.6"), "1.4.0");
  EXPECT_EQ(strip_build_metadata("1.2.3"), "1.2.3");
  // A text that starts with '+' becomes empty.
  EXPECT_EQ(strip_build_metadata("+x"), "");
}

} // namespace
} // namespace bramix::plugins::cargo

namespace bramix::plugins::cargo {
namespace {

// A requirement with no operator behaves like a caret: "1.0" admits 1.0.219 but not 2.0.0. "="
// pins exactly, so any other latest is out of date. Every comparator of a comma list must hold,
// and "*" admits any version.
TEST(CargoUpToDate, Decisions) {
  struct Case {
    const char* current;
    const char* latest;
    bool up_to_date;
  } cases[] = {
      {"1.0", "1.0.219", true},
      {"1", "1.0.219", true},
      {"^1.0.100", "1.0.219", true},
      {"~1.0.100", "1.0.219", true},
      {"=1.0.100", "1.0.219", false},
      {"1.0", "2.0.0", false},
      {"=0.8.4", "0.8.5", false},
      {">=0.7, <0.9", "0.8.5", true},
      {"*", "3.1.4", true},
      // Texts that do not parse are compared as they are.
      {"not a req", "1.0.0", false},
      {"1.0.0", "", false},
      {"", "", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_up_to_date(c.current, c.latest), c.up_to_date) << c.current << " vs " << c.latest;
}

} // namespace
} // namespace bramix::plugins::cargo
