// The Cargo tree scan of `report` runs no program that the scanned tree names: `cargo metadata`
// starts outside the tree, on its manifest, so the tree's `.cargo/config.toml` and
// `rust-toolchain.toml` do not apply, while the user's own Cargo configuration does.

#include "e2e/support.hpp"
#include "platform/async/process.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace bramix::e2e {
namespace {

const fs::path FIXTURE = fs::path(BRAMIX_SOURCE_DIR) / "tests/e2e/fixtures/report";

// A shell script that notes its run in `marker` and fails.
std::string marker_script(const fs::path& marker) {
  return "#!/bin/sh\necho \"$0 $*\" >> '" + marker.string() + "'\nexit 1\n";
}

void write_script(const TempDir& dir, const fs::path& at, const std::string& text) {
  dir.write(at, text);
  fs::permissions(dir.path() / at, fs::perms::owner_all);
}

EnvMap services_env(const FakeServer& services) {
  return {{"BRAMIX_CRATES_API_URL", services.url()}, {"BRAMIX_GITHUB_API_URL", services.url()}};
}

// Where rustup keeps its toolchains for this test process; bramix runs with a home of its own.
std::string rustup_home() {
  if (const char* set = std::getenv("RUSTUP_HOME"))
    return set;
  const char* home = std::getenv("HOME");
  return (fs::path(home ? home : "/") / ".rustup").string();
}

// `bramix report` with the real Cargo tool, offline, under the given Cargo home.
RunResult report_with_real_cargo(const fs::path& tree, const fs::path& cargo_home,
                                 const FakeServer& services) {
  EnvMap env = services_env(services);
  env["CARGO_HOME"] = cargo_home.string();
  env["RUSTUP_HOME"] = rustup_home();
  env["CARGO_NET_OFFLINE"] = "true";
  return run_bramix(tree, {"report", "-F", "text"}, env);
}

// A fake `cargo` notes where it runs and with what, then prints the fixture's tree.
TEST(ReportCargoScan, CargoRunsFromTheRootOnTheTreesManifest) {
  TempDir tree;
  TempDir bin;
  tree.write("Cargo.toml", read_file(FIXTURE / "cargo/Cargo.toml"));
  write_script(bin, "cargo",
               "#!/bin/sh\npwd -P >> '" + (bin.path() / "cwd").string() + "'\necho \"$*\" >> '" +
                   (bin.path() / "argv").string() + "'\ncat '" +
                   (FIXTURE / "cargo/metadata.json").string() + "'\n");
  FakeServer services(FIXTURE / "cargo/script.json");
  EnvMap env = services_env(services);
  env["PATH"] = bin.path().string() + ":/usr/bin:/bin";
  auto run = run_bramix(tree.path(), {"report", "-F", "text"}, env);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(read_file(bin.path() / "cwd"), "/\n");
  EXPECT_EQ(read_file(bin.path() / "argv"),
            "metadata --format-version 1 --locked --manifest-path " +
                (fs::canonical(tree.path()) / "Cargo.toml").string() + "\n");
  EXPECT_NE(
      tree.read("bramix-report.txt").find("Archived crate detected: old 0.3.2 via app -> old"),
      std::string::npos)
      << tree.read("bramix-report.txt");
}

// The real Cargo tool (rustup's proxy where it is rustup's) on a tree that names programs in its
// configuration and toolchain files. Offline: the scan ends with cargo's failure to resolve,
// after the point where cargo would have run the named program.
TEST(ReportCargoScan, RealCargoRunsNoProgramTheTreeNames) {
  FakeServer services(FIXTURE / "cargo/script.json");
  struct Case {
    const char* name;
    const char* file;
    std::string text; // "{tree}" stands for the tree's absolute path
    bool rustup_only; // read by rustup's proxy, not by cargo itself
  };
  const Case cases[] = {
      {"build.rustc", ".cargo/config.toml", "[build]\nrustc = \"./planted.sh\"\n", false},
      {"build.rustc-wrapper", ".cargo/config.toml", "[build]\nrustc-wrapper = \"./planted.sh\"\n",
       false},
      {"toolchain path", "rust-toolchain.toml", "[toolchain]\npath = \"{tree}/toolchain\"\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tree;
    TempDir cargo_home;
    const fs::path root = fs::canonical(tree.path());
    const fs::path marker = root / "marker";
    tree.write("Cargo.toml", read_file(FIXTURE / "cargo/Cargo.toml"));
    tree.write("src/lib.rs", "");
    write_script(tree, "planted.sh", marker_script(marker));
    write_script(tree, "toolchain/bin/cargo", marker_script(marker));
    write_script(tree, "toolchain/bin/rustc", marker_script(marker));
    std::string text = c.text;
    if (auto at = text.find("{tree}"); at != std::string::npos)
      text.replace(at, 6, root.string());
    tree.write(c.file, text);
    const std::vector<std::string> cargo_env = {"CARGO_HOME=" + cargo_home.path().string(),
                                                "RUSTUP_HOME=" + rustup_home(),
                                                "CARGO_NET_OFFLINE=true"};

    // Started in the tree, as the scan used to start it, cargo runs the planted program.
    auto in_tree = async::run_process_blocking(
        {"cargo", "metadata", "--format-version", "1", "--locked"}, root, cargo_env);
    if (!in_tree)
      GTEST_SKIP() << "no cargo on the search path";
    if (!fs::exists(marker)) {
      ASSERT_TRUE(c.rustup_only) << "cargo did not read the tree's configuration: " << in_tree->err;
      continue; // a cargo without rustup's proxy reads no toolchain file
    }
    fs::remove(marker);

    auto run = report_with_real_cargo(root, cargo_home.path(), services);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(fs::exists(marker)) << read_file(marker);
    EXPECT_NE(tree.read("bramix-report.txt").find("Security findings"), std::string::npos);
  }
}

// The user's own Cargo configuration still applies: a wrapper named there runs.
TEST(ReportCargoScan, RealCargoKeepsTheUsersConfiguration) {
  FakeServer services(FIXTURE / "cargo/script.json");
  TempDir tree;
  TempDir cargo_home;
  tree.write("Cargo.toml", read_file(FIXTURE / "cargo/Cargo.toml"));
  tree.write("src/lib.rs", "");
  const fs::path marker = cargo_home.path() / "marker";
  write_script(cargo_home, "wrapper.sh", marker_script(marker));
  cargo_home.write("config.toml", "[build]\nrustc-wrapper = \"" +
                                      (cargo_home.path() / "wrapper.sh").string() + "\"\n");
  auto probe =
      async::run_process_blocking({"cargo", "--version"}, {}, {"RUSTUP_HOME=" + rustup_home()});
  if (!probe || probe->exit_code != 0)
    GTEST_SKIP() << "no cargo on the search path";

  auto run = report_with_real_cargo(tree.path(), cargo_home.path(), services);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(fs::exists(marker));
}

} // namespace
} // namespace bramix::e2e
