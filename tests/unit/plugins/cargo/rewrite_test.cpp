/*
 * Tests for rewriting Cargo manifest text. rewrite_text takes the original text and candidates
 * carrying latest versions, and returns text in which only the matching version strings change.
 * new_requirement decides the requirement written for one entry. Whole texts are compared, so any
 * change to comments, spacing or untouched sections fails a test.
 */
#include "plugins/cargo/cargo.hpp"

#include <gtest/gtest.h>

namespace bramix::plugins::cargo {
namespace {

// A listed entry with latest set, ready to be written. current defaults to empty, and only baz
// below passes the pinned text its line holds.
Dependency candidate(const char* name, const char* latest, DependencyKind kind,
                     const char* current = "") {
  auto dep = listed_dependency(name, current, kind);
  dep.latest = latest;
  return dep;
}

using K = DependencyKind;

// Only the quoted version changes, keeping comments and spacing. "~1.0" and the range become the
// bare latest, while the exact pin stays "=". nover, a table with no version, gets a version line
// appended. The path entry qux and the absent "missing" are left alone. The target-specific serde
// is untouched, while the dev serde is rewritten because a Dev candidate exists.
TEST(CargoRewrite, WritesLatestKeepingEveryOtherByte) {
  auto before = R"(# top comment
[package]
name = "demo"

[dependencies]
# serde for everything
serde = "1.0.100"   # pinned
baz = "=0.8.4"
tokio = { version = "~1.0", features = ["full"] } # async
qux = { path = "../qux" }
untouched = "0.1"

[dependencies.rand]
version = ">=0.7, <0.9"
default-features = false

[dependencies.nover]
features = ["x"]

[dev-dependencies]
serde = { version = "1.0" }

[target.'cfg(unix)'.dependencies]
serde = "1.0.100"
)";
  auto after = R"(# top comment
[package]
name = "demo"

[dependencies]
# serde for everything
serde = "1.0.219"   # pinned
baz = "=0.8.5"
tokio = { version = "1.47.1", features = ["full"] } # async
qux = { path = "../qux" }
untouched = "0.1"

[dependencies.rand]
version = "0.9.2"
default-features = false

[dependencies.nover]
features = ["x"]
version = "2.0.0"

[dev-dependencies]
serde = { version = "1.0.219" }

[target.'cfg(unix)'.dependencies]
serde = "1.0.100"
)";
  DependencyList kept = {
      candidate("serde", "1.0.219", K::Normal), candidate("baz", "0.8.5", K::Normal, "=0.8.4"),
      candidate("tokio", "1.47.1", K::Normal),  candidate("rand", "0.9.2", K::Normal),
      candidate("nover", "2.0.0", K::Normal),   candidate("qux", "9.9.9", K::Normal),
      candidate("missing", "1.0.0", K::Normal), candidate("serde", "1.0.219", K::Dev)};
  auto got = rewrite_text(before, kept);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(*got, after);
}

// A top-level inline table with a nested inline table, a top-level dotted key and a dotted key
// inside a section are each rewritten in place.
TEST(CargoRewrite, InlineTopLevelTablesAndDottedKeys) {
  auto before = "dependencies = { a = \"1\", b = { version = \"0.1\", optional = true } }\n"
                "build-dependencies.cc = \"1.0\"  # build\n"
                "[dev-dependencies]\nfoo.version = \"0.2\"\n";
  auto after = "dependencies = { a = \"2.0.0\", b = { version = \"0.3.0\", optional = true } }\n"
               "build-dependencies.cc = \"1.2.0\"  # build\n"
               "[dev-dependencies]\nfoo.version = \"0.4.0\"\n";
  DependencyList kept = {candidate("a", "2.0.0", K::Normal), candidate("b", "0.3.0", K::Normal),
                         candidate("cc", "1.2.0", K::Build), candidate("foo", "0.4.0", K::Dev)};
  auto got = rewrite_text(before, kept);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(*got, after);
}

// Only a single exact comparator stays a pin, tolerating spaces before or after '=', and is
// normalized to "=0.5.11". Every other form becomes the bare version, including "==", "*", and "="
// combined with another comparator.
TEST(CargoRewrite, OneExactComparatorStaysAPin) {
  struct Case {
    const char* current;
    const char* written;
  } cases[] = {
      {"=0.5.9", "=0.5.11"},      {"= 0.5.9", "=0.5.11"}, {" =0.5", "=0.5.11"},
      {"0.5.9", "0.5.11"},        {"^0.5.9", "0.5.11"},   {"~0.5.9", "0.5.11"},
      {">=0.5.9", "0.5.11"},      {"<0.5.10", "0.5.11"},  {"=0.5.9, <1", "0.5.11"},
      {"=0.5, =0.5.9", "0.5.11"}, {"*", "0.5.11"},        {"==0.5.9", "0.5.11"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(new_requirement(c.current, "0.5.11"), c.written) << '"' << c.current << '"';
}

// A path, git or other registry's entry's version is the version of the crate at that source:
// never rewritten, whatever form the entry has.
TEST(CargoRewrite, PathGitAndOtherRegistryEntriesStayAsWritten) {
  // Every candidate but plain carries latest 999.0.0, so writing any of them would show in the
  // output.
  auto text = R"([dependencies]
company-auth = { version = "1.4", registry = "company" }
log = { version = "0.4", registry-index = "sparse+https://cargo.company.example/index/" }
grep = { version = "0.3.1", path = "crates/grep" }
slog-global = { version = "0.1", git = "https://example.invalid/slog-global.git", rev = "d592f88" }
plain = "0.1"

[dependencies.printer]
version = "0.2.1"
path = "crates/printer"

[dev-dependencies]
util.version = "0.1.0"
util.git = "https://example.invalid/util.git"
testkit.version = "2"
testkit.registry = "company"

[dev-dependencies.metrics]
version = "0.9"
registry = "company"
)";
  DependencyList kept = {
      candidate("company-auth", "999.0.0", K::Normal, "1.4"),
      candidate("log", "999.0.0", K::Normal, "0.4"),
      candidate("testkit", "999.0.0", K::Dev, "2"),
      candidate("metrics", "999.0.0", K::Dev, "0.9"),
      candidate("grep", "999.0.0", K::Normal, "0.3.1"),
      candidate("slog-global", "999.0.0", K::Normal, "0.1"),
      candidate("printer", "999.0.0", K::Normal, "0.2.1"),
      candidate("util", "999.0.0", K::Dev, "0.1.0"),
      candidate("plain", "0.2.0", K::Normal, "0.1"),
  };
  auto got = rewrite_text(text, kept);
  ASSERT_TRUE(got) << got.error().message();
  std::string want = text;
  // 13 is the length of the text `plain = "0.1"`, so the expected text is the input with only that
  // entry changed.
  want.replace(want.find("plain = \"0.1\""), 13, "plain = \"0.2.0\"");
  EXPECT_EQ(*got, want);
}

// An empty candidate list returns byte-identical text, including the single-quoted literal and
// blank lines. Malformed TOML still fails even with nothing to write.
TEST(CargoRewrite, NothingKeptGivesTheSameText) {
  auto text = "[dependencies]\nserde = '1.0'   # literal\n\n\n[features]\n";
  auto got = rewrite_text(text, {});
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, text);
  EXPECT_FALSE(rewrite_text("[dependencies\n", {}));
}

} // namespace
} // namespace bramix::plugins::cargo
