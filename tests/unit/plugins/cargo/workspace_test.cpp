// The workspace root of a Cargo manifest and the crates its [patch] and [replace] tables override.
#include "plugins/cargo/cargo.hpp"
#include "plugins/cargo/workspace.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

namespace bramix::plugins::cargo {
namespace {

using Names = std::set<std::string>;

// Crate names come from [patch.<any registry key>] tables and from [replace]. A patch entry's
// "package" overrides its key. Replace keys of the forms "name:version", "name@version" and
// "source#name:version" all give the name, and a per-crate table under a patch registry counts
// too. Non-table values and malformed TOML give an empty set rather than an error.
TEST(CargoOverrides, PatchAndReplaceTables) {
  struct Case {
    const char* text;
    Names names;
  } cases[] = {
      {"[patch.crates-io]\nactix-web = { path = \"actix-web\" }\nawc = { path = \"awc\" }\n",
       {"actix-web", "awc"}},
      // Any registry key, a URL too; a renamed patch names its crate with "package".
      {"[patch.\"https://github.com/actix/actix-net\"]\nactix-rt = { git = \"https://x\" }\n"
       "[patch.company]\nauth2 = { path = \"auth\", package = \"company-auth\" }\n",
       {"actix-rt", "company-auth"}},
      {"[replace]\n\"foo:1.0.0\" = { path = \"foo\" }\n\"bar@0.2.1\" = { path = \"bar\" }\n"
       "\"https://github.com/rust-lang/crates.io-index#baz:0.3.0\" = { path = \"baz\" }\n",
       {"foo", "bar", "baz"}},
      {"[patch.crates-io.serde]\ngit = \"https://github.com/fork/serde\"\n", {"serde"}},
      {"[workspace]\n[dependencies]\nserde = \"1\"\n", {}},
      {"patch = 3\nreplace = \"x\"\n", {}},
      {"[patch]\ncrates-io = 5\n", {}},
      {"[patch\n", {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(overridden_crates(c.text), c.names) << c.text;
}

// Each test gets its own temporary directory, removed in TearDown. write creates any missing
// parent directories before writing the file.
class CargoWorkspaceRoot : public ::testing::Test {
protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("bramix-ws-" + std::to_string(std::random_device{}()));
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  void write(const fs::path& rel, std::string_view content) {
    fs::create_directories((root_ / rel).parent_path());
    std::ofstream(root_ / rel, std::ios::binary) << content;
  }
  fs::path root_;
};

// From the cases, the walk goes up from dir to the nearest Cargo.toml holding [workspace], never
// above scan_root, though dir's own manifest is read even outside scan_root. A subdirectory with
// no manifest, a trailing slash and a broken member manifest all still resolve to the root above.
TEST_F(CargoWorkspaceRoot, NearestWorkspaceInsideTheScannedTree) {
  write("Cargo.toml", "[workspace]\nmembers = [\"crates/*\"]\n"
                      "[patch.crates-io]\nactix-web = { path = \"actix-web\" }\n");
  write("crates/a/Cargo.toml", "[package]\nname = \"a\"\n");
  write("crates/broken/Cargo.toml", "[package\n");
  write("examples/own/Cargo.toml", "[package]\nname = \"own\"\n[workspace]\n");
  write("examples/own/sub/Cargo.toml", "[package]\nname = \"sub\"\n");
  fs::create_directories(root_ / "crates/a/src");
  const auto top = root_ / "Cargo.toml";
  struct Case {
    fs::path dir;
    fs::path scan_root;
    std::optional<fs::path> manifest;
  } cases[] = {
      {root_ / "crates/a", root_, top},
      {root_ / "crates/a/src", root_, top},
      {root_ / "crates/a/", root_, top},
      {root_ / "crates/broken", root_, top},
      {root_, root_, top},
      // The nearest root wins, even one without patches.
      {root_ / "examples/own", root_, root_ / "examples/own/Cargo.toml"},
      {root_ / "examples/own/sub", root_, root_ / "examples/own/Cargo.toml"},
      // Nothing above the scanned tree is read; the member's own directory always is.
      {root_ / "crates/a", root_ / "crates", std::nullopt},
      {root_ / "examples/own", root_ / "crates", root_ / "examples/own/Cargo.toml"},
      {root_ / "crates/a", root_ / "crates/a", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(workspace_manifest(c.dir, c.scan_root), c.manifest) << c.dir << " in " << c.scan_root;
  // Overrides come from the chosen root only: members under examples/own get none, even though the
  // top manifest patches actix-web.
  EXPECT_EQ(workspace_overrides(root_ / "crates/a", root_), Names{"actix-web"});
  EXPECT_EQ(workspace_overrides(root_ / "examples/own", root_), Names{});
}

// A crate the workspace overrides is matched by its published name, renamed entries too; the
// registry is then not asked for it, whatever table it is in.
TEST_F(CargoWorkspaceRoot, OverriddenCratesAreNotFromTheRegistry) {
  // awc has no [workspace] of its own, so the top manifest's patch of actix-web and replace of
  // actix-codec apply to it.
  write("Cargo.toml", "[workspace]\n[patch.crates-io]\nactix-web = { path = \"actix-web\" }\n"
                      "[replace]\n\"actix-codec:0.5.2\" = { path = \"codec\" }\n");
  write("awc/Cargo.toml", "[dependencies]\nweb = { package = \"actix-web\", version = \"4\" }\n"
                          "actix-codec = \"0.5\"\nbytes = \"1\"\n"
                          "[dev-dependencies]\nactix-web = \"4\"\n");
  // Sources are keyed by kind and entry key. An entry whose published crate is overridden is
  // marked as not from the registry, so web (package actix-web), the dev actix-web and actix-codec
  // are false, and bytes alone stays true.
  auto sources = without_overridden(read_sources(root_ / "awc/Cargo.toml"), root_ / "awc", root_);
  std::map<std::string, bool> registry;
  for (const auto& [key, source] : sources)
    registry[key.second + (key.first == DependencyKind::Dev ? " (dev)" : "")] = source.registry;
  EXPECT_EQ(
      registry,
      (std::map<std::string, bool>{
          {"actix-codec", false}, {"actix-web (dev)", false}, {"bytes", true}, {"web", false}}));
}

} // namespace
} // namespace bramix::plugins::cargo
