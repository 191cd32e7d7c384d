// The update picker's report key through the real binary on a pseudo-terminal, with a Cargo and
// an npm pair; a fake `cargo` on the search path counts the tree scans.

#include "e2e/support.hpp"
#include "unit/term/pty.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <thread>

namespace bramix::e2e {
namespace {

const fs::path FIXTURE = fs::path(BRAMIX_SOURCE_DIR) / "tests/e2e/fixtures/report";

// Each test gets a tree with a Cargo and an npm manifest, a private home, and a search path whose
// `cargo` and `xdg-open` are the scripts written here, with the registries served by one fake
// server.
class ReportPicker : public ::testing::Test {
protected:
  TempDir tree;
  TempDir home;
  TempDir bin;
  std::unique_ptr<FakeServer> services;

  void SetUp() override {
    tree.write("Cargo.toml", read_file(FIXTURE / "cargo/Cargo.toml"));
    tree.write("package.json", read_file(FIXTURE / "tree/package.json"));
    bin.write("cargo.json", read_file(FIXTURE / "cargo/metadata.json"));
    // The fake `cargo` appends its arguments to cargo.runs, one line per run, before printing the
    // canned metadata, so a test can count the tree scans by counting lines.
    bin.write("cargo", "#!/bin/sh\necho \"$*\" >> '" + (bin.path() / "cargo.runs").string() +
                           "'\ncat '" + (bin.path() / "cargo.json").string() + "'\n");
    fs::permissions(bin.path() / "cargo", fs::perms::owner_all);
    // No file can be opened unless a test gives a viewer.
    bin.write("xdg-open", "#!/bin/sh\nexit 1\n");
    fs::permissions(bin.path() / "xdg-open", fs::perms::owner_all);
    services = std::make_unique<FakeServer>(FIXTURE / "cargo/script.json");
  }

  test::PtyChild start(const std::vector<std::string>& extra_env) {
    test::PtyOptions options;
    options.cwd = tree.path().string();
    options.set_env = {"BRAMIX_NPM_REGISTRY_URL=" + services->url(),
                       "BRAMIX_CRATES_API_URL=" + services->url(),
                       "BRAMIX_GITHUB_API_URL=" + services->url(),
                       "BRAMIX_PYPI_URL=http://127.0.0.1:9",
                       "BRAMIX_DOCKER_HUB_URL=http://127.0.0.1:9",
                       "BRAMIX_GIT_HOST_URL=http://127.0.0.1:9",
                       "HOME=" + home.path().string(),
                       "XDG_CONFIG_HOME=" + (home.path() / ".config").string(),
                       "PATH=" + bin.path().string() + ":/usr/bin:/bin",
                       "no_proxy=127.0.0.1",
                       "NO_PROXY=127.0.0.1",
                       "TERM=xterm"};
    // A test's own variables, such as NO_COLOR or BROWSER, are added after the defaults.
    options.set_env.insert(options.set_env.end(), extra_env.begin(), extra_env.end());
    // Colour forcing, the viewer and display variables and the token are removed, so colours and
    // the viewer depend only on what a test passes.
    options.unset_env = {"CLICOLOR_FORCE", "CLICOLOR",        "BROWSER",
                         "DISPLAY",        "WAYLAND_DISPLAY", "GITHUB_TOKEN"};
    return test::PtyChild::exec({BRAMIX_BINARY, "update"}, options);
  }

  // Polls the output written since byte `from` for `pattern` for up to 20 seconds; on a match
  // `groups` gets the whole match at index 0 and each capture group after it, and on timeout it
  // returns false.
  static bool await_after(test::PtyChild& child, std::size_t from, const std::regex& pattern,
                          std::vector<std::string>* groups = nullptr) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      std::string tail = child.output().substr(from);
      std::smatch m;
      if (std::regex_search(tail, m, pattern)) {
        // The match points into `tail`: keep copies of its groups.
        if (groups)
          groups->assign(m.begin(), m.end());
        return true;
      }
      if (std::chrono::steady_clock::now() > deadline)
        return false;
      // The child never prints this string, so the call only waits 20 ms while taking in more
      // output.
      child.read_until("\x01 never", std::chrono::milliseconds(20));
    }
  }

  // The picker's report files at the top of the tree, sorted so that they compare with the two
  // names a test collected.
  std::vector<std::string> report_files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(tree.path()))
      if (e.path().filename().string().rfind("bramix-update-report-", 0) == 0)
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

// The serde line shows that the Cargo picker has been drawn.
const std::regex CARGO_PICKER("serde 0\\.9\\.0 → 1\\.0\\.219\r\n");
// Group 1 is the file name, group 2 the number in it, and group 3 the elapsed milliseconds.
const std::regex STATUS("\r\n  ⚠ generated upgrade report \\(3 candidates\\): "
                        "(bramix-update-report-([0-9]+)\\.html) \\(auto-open failed\\) "
                        "\\(([0-9]+) ms\\)\r\n");

// Two presses of "r" must each write a distinct HTML report with both pairs in it, while the fake
// `cargo` is run only once for the whole session.
TEST_F(ReportPicker, EachPressWritesOneFileAndTheTreeIsScannedOnce) {
  auto child = start({"NO_COLOR=1"});
  ASSERT_TRUE(await_after(child, 0, CARGO_PICKER)) << child.output();
  std::vector<std::string> written;
  for (int press = 0; press < 2; ++press) {
    // Offsets taken before a key press confine each search to what that press produced.
    std::size_t from = child.output().size();
    auto before = std::chrono::system_clock::now();
    child.send("r");
    std::vector<std::string> status;
    ASSERT_TRUE(await_after(child, from, STATUS, &status)) << child.output().substr(from);
    std::string after_press = child.output().substr(from);
    // The picker's lines go, the report's line comes, and the picker is drawn below it.
    EXPECT_NE(after_press.find("\r  • generating upgrade report...\r\n"
                               "Select dependencies to update for Cargo"),
              std::string::npos)
        << after_press;
    written.push_back(status[1]);
    // The number in the file name is read as milliseconds since the epoch; `before` is cut to
    // whole milliseconds, since otherwise a stamp from the same millisecond could compare below
    // it.
    auto stamp =
        std::chrono::system_clock::time_point(std::chrono::milliseconds(std::stoll(status[2])));
    EXPECT_GE(stamp, std::chrono::time_point_cast<std::chrono::milliseconds>(before));
    EXPECT_LE(stamp, std::chrono::system_clock::now());
    // The file holds both pairs, the Cargo one with the tree-wide finding.
    std::string html = tree.read(status[1]);
    EXPECT_NE(html.find("<h2>Cargo"), std::string::npos) << html;
    EXPECT_NE(html.find("<h2>npm"), std::string::npos);
    EXPECT_NE(html.find("<li>Archived crate detected: old 0.3.2 via app -&gt; old</li>"),
              std::string::npos)
        << html;
    EXPECT_NE(html.find("<h3>serde</h3>"), std::string::npos);
    EXPECT_NE(html.find("<h3>a</h3>"), std::string::npos);
  }
  // Distinct names mean the second press did not overwrite the first, and the directory listing
  // shows no other report file was left.
  EXPECT_NE(written[0], written[1]);
  EXPECT_EQ(report_files(), (std::vector<std::string>{std::min(written[0], written[1]),
                                                      std::max(written[0], written[1])}));
  // The status shows in one drawing only.
  std::size_t from = child.output().size();
  // Moving the cursor redraws the picker; the status must not appear again in that drawing.
  child.send("j");
  ASSERT_TRUE(await_after(child, from, CARGO_PICKER));
  EXPECT_EQ(child.output().find("generated upgrade report", from), std::string::npos);
  // Skip both pickers; nothing is updated.
  child.send("q");
  // Leaving the Cargo picker brings up the npm picker, whose `b` line is awaited before it too is
  // left.
  ASSERT_TRUE(await_after(child, from, std::regex("b \\^1\\.0\\.0 → 2\\.0\\.0\r\n")))
      << child.output();
  child.send("q");
  EXPECT_EQ(child.wait(), 0) << child.output();
  // A single line in cargo.runs means the picker's start and both reports used one scan.
  EXPECT_EQ(read_file(bin.path() / "cargo.runs"),
            "metadata --format-version 1 --locked --manifest-path " +
                (fs::canonical(tree.path()) / "Cargo.toml").string() + "\n");
  EXPECT_EQ(tree.read("Cargo.toml"), read_file(FIXTURE / "cargo/Cargo.toml"));
}

// Without NO_COLOR the status carries colour escapes, and BROWSER names a script that logs the
// address it is given.
TEST_F(ReportPicker, WithColoursTheBarIsDrawnAndAViewerOpensTheFile) {
  bin.write("view", "#!/bin/sh\necho \"$1\" >> '" + (bin.path() / "view.log").string() + "'\n");
  fs::permissions(bin.path() / "view", fs::perms::owner_all);
  auto child = start({"BROWSER=view"});
  ASSERT_TRUE(await_after(child, 0, CARGO_PICKER)) << child.output();
  std::size_t from = child.output().size();
  child.send("r");
  std::vector<std::string> status;
  ASSERT_TRUE(await_after(child, from,
                          std::regex("\r\n  \x1b\\[32m✓\x1b\\[0m opened upgrade report \\(3 "
                                     "candidates\\): (bramix-update-report-[0-9]+\\.html) "
                                     "\\([0-9]+ ms\\)\r\n"),
                          &status))
      << child.output().substr(from);
  std::string after_press = child.output().substr(from);
  // The dimmed report line, then the report bar over the two pairs, cleared when done.
  EXPECT_NE(after_press.find("  \x1b[2m•\x1b[0m generating upgrade report...\r\n"),
            std::string::npos)
      << after_press;
  // The report bar counts the two pairs, so any of 0/2 to 2/2 may appear in the output.
  EXPECT_TRUE(std::regex_search(after_press, std::regex("[0-2]/2 report"))) << after_press;
  // Erasing the line shows the bar was cleared once the report was done.
  EXPECT_NE(after_press.find("\r\x1b[2K"), std::string::npos);
  // A single logged line means the viewer was called once, with a file address built from the tree
  // path and the reported name.
  EXPECT_EQ(read_file(bin.path() / "view.log"),
            "file://" + tree.path().string() + "/" + status[1] + "\n");
  child.send("q");
  ASSERT_TRUE(await_after(child, from, std::regex("b \\^1\\.0\\.0 → 2\\.0\\.0\r\n")));
  child.send("q");
  EXPECT_EQ(child.wait(), 0);
}

// A viewer that stays a while: the picker goes on without waiting for it, nothing the viewer says
// reaches the screen, and once it ends it is reaped while the picker still runs.
TEST_F(ReportPicker, ASlowViewerIsLeftToRunAndReapedWhenItEnds) {
  // The slow viewer records its process id, prints to both streams, and only marks itself done
  // after sleeping for three seconds.
  const fs::path pid_file = bin.path() / "view.pid";
  const fs::path done = bin.path() / "view.done";
  bin.write("slow-view", "#!/bin/sh\necho $$ > '" + pid_file.string() +
                             "'\necho 'no method available'\necho 'no method available' >&2\n"
                             "sleep 3\ntouch '" +
                             done.string() + "'\n");
  fs::permissions(bin.path() / "slow-view", fs::perms::owner_all);
  auto child = start({"NO_COLOR=1", "BROWSER=slow-view"});
  ASSERT_TRUE(await_after(child, 0, CARGO_PICKER)) << child.output();
  std::size_t from = child.output().size();
  child.send("r");
  ASSERT_TRUE(await_after(child, from,
                          std::regex("\r\n  ✓ opened upgrade report \\(3 candidates\\): "
                                     "bramix-update-report-[0-9]+\\.html \\([0-9]+ ms\\)\r\n")))
      << child.output().substr(from);
  // The opened status arriving before the marker exists shows the picker did not wait for the
  // viewer.
  EXPECT_FALSE(fs::exists(done)) << "the picker waited for the viewer";
  // The /proc entry of an ended but unreaped process stays until its parent waits for it, so its
  // removal after the viewer finishes shows the reaping.
  const fs::path proc = "/proc/" + read_file(pid_file).substr(0, read_file(pid_file).find('\n'));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while ((!fs::exists(done) || fs::exists(proc)) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(fs::exists(done));
  EXPECT_FALSE(fs::exists(proc)) << "the ended viewer was never reaped";
  // Neither of the viewer's lines reached the terminal.
  EXPECT_EQ(child.output().find("no method"), std::string::npos) << child.output();
  child.send("q");
  ASSERT_TRUE(await_after(child, from, std::regex("b \\^1\\.0\\.0 → 2\\.0\\.0\r\n")));
  child.send("q");
  EXPECT_EQ(child.wait(), 0);
}

} // namespace
} // namespace bramix::e2e
