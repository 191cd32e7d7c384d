// The update command's picker through the real binary on a pseudo-terminal.

#include "e2e/support.hpp"
#include "unit/term/pty.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <set>

namespace bramix::e2e {
namespace {

const fs::path FIXTURE = fs::path(BRAMIX_SOURCE_DIR) / "tests/e2e/fixtures/npm/mixed";
const fs::path PAIRS = fs::path(BRAMIX_SOURCE_DIR) / "tests/e2e/fixtures/npm/pairs";

class UpdatePicker : public ::testing::Test {
protected:
  TempDir tree;
  TempDir home;
  std::unique_ptr<FakeServer> registry;

  void SetUp() override {
    tree.write("package.json", read_file(FIXTURE / "package.json"));
    registry = std::make_unique<FakeServer>(FIXTURE / "script.json");
  }

  test::PtyChild start() { return start_with({BRAMIX_BINARY, "update"}, {"NO_COLOR=1"}, {}); }

  test::PtyChild start_with(const std::vector<std::string>& argv,
                            const std::vector<std::string>& extra_env,
                            const std::vector<std::string>& extra_unset) {
    test::PtyOptions options;
    options.cwd = tree.path().string();
    options.set_env = {"BRAMIX_NPM_REGISTRY_URL=" + registry->url(),
                       "BRAMIX_NPM_CONCURRENCY=1",
                       "HOME=" + home.path().string(),
                       "XDG_CONFIG_HOME=" + (home.path() / ".config").string(),
                       "no_proxy=127.0.0.1",
                       "NO_PROXY=127.0.0.1",
                       "TERM=xterm"};
    options.set_env.insert(options.set_env.end(), extra_env.begin(), extra_env.end());
    options.unset_env = {"CLICOLOR_FORCE", "CLICOLOR", "BRAMIX_PRESERVE_RANGE"};
    options.unset_env.insert(options.unset_env.end(), extra_unset.begin(), extra_unset.end());
    return test::PtyChild::exec(argv, options);
  }

  // Reads until `needle` appears after byte `from` of the output.
  static bool await_after(test::PtyChild& child, std::size_t from, std::string_view needle) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (child.output().find(needle, from) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline)
        return false;
      child.read_until("\x01 never", std::chrono::milliseconds(20));
    }
    return true;
  }

  static void press(test::PtyChild& child, std::string_view key, std::string_view needle) {
    std::size_t from = child.output().size();
    child.send(key);
    ASSERT_TRUE(await_after(child, from, needle)) << child.output();
  }
};

constexpr const char* LAST_ROW = "typescript >=4.0.0 <5.0.0 → 5.3.3\r\n";

TEST_F(UpdatePicker, UpdatesTheTickedRowsOnly) {
  auto child = start();
  ASSERT_TRUE(await_after(child, 0, LAST_ROW)) << child.output();
  // The key line of the flow comes once, before the picker's own lines.
  EXPECT_NE(child.output().find("  keys: r open report, ↑/↓ navigate, Space toggle, a toggle all, "
                                "Enter confirm\r\n\r\nSelect dependencies to update for npm "
                                "(package.json)\r\n"),
            std::string::npos)
      << child.output();
  press(child, "j", "  > [ ] plugin-x");
  press(child, "j", "  > [ ] react ^17.0.2");
  press(child, " ", "  > [x] react ^17.0.2");
  press(child, "k", "  > [ ] plugin-x");
  press(child, "\x1b[A", "  > [ ] @scope/tool");
  press(child, " ", LAST_ROW);
  std::size_t before = child.output().size();
  child.send("\r");
  EXPECT_EQ(child.wait(), 0);
  EXPECT_NE(child.output().find("  ✓ Updated 2 dependencies.\r\n\r\n", before), std::string::npos)
      << child.output();
  std::string written = tree.read("package.json");
  // Only the ticked entries change; the rest is the file in its written-back form.
  EXPECT_NE(written.find("\"@scope/tool\": \"~1.4.0\""), std::string::npos) << written;
  EXPECT_NE(written.find("\"react\": \"^18.2.0\""), std::string::npos) << written;
  EXPECT_NE(written.find("\"tagged\": \"latest\""), std::string::npos) << written;
  EXPECT_NE(written.find("\"plugin-x\": \"^1.0.0\""), std::string::npos) << written;
  EXPECT_NE(written.find("\"typescript\": \">=4.0.0 <5.0.0\""), std::string::npos) << written;
}

TEST_F(UpdatePicker, EscapeSkipsThePairAndWritesNothing) {
  auto child = start();
  ASSERT_TRUE(await_after(child, 0, LAST_ROW)) << child.output();
  press(child, "a", "    [x] typescript");
  std::size_t before = child.output().size();
  child.send("\x1b");
  EXPECT_EQ(child.wait(), 0);
  // The picker's five rows and two header lines are cleared (on 80 columns the key line takes two
  // rows); the skip line takes their place.
  std::string clear;
  for (int i = 0; i < 8; ++i)
    clear += "\x1b[1A\x1b[2K";
  EXPECT_EQ(child.output().substr(before), clear + "\r  No dependencies selected.\r\n\r\n");
  EXPECT_EQ(tree.read("package.json"), read_file(FIXTURE / "package.json"));
}

// The picker draws on standard error, but its styles follow the rule of the tables: dimmed "keys"
// only when standard output takes colour.
TEST_F(UpdatePicker, StylesFollowStandardOutputsColourRule) {
  const std::string dimmed = "  \x1b[2mkeys\x1b[0m: r open report, ↑/↓ navigate, Space toggle, "
                             "a toggle all, Enter confirm, Esc skip\r\n";
  const std::string plain = "  keys: r open report, ↑/↓ navigate, Space toggle, a toggle all, "
                            "Enter confirm, Esc skip\r\n";
  {
    auto child = start_with({BRAMIX_BINARY, "update"}, {}, {"NO_COLOR"});
    // Rows carry no colours.
    ASSERT_TRUE(await_after(child, 0, LAST_ROW)) << child.output();
    child.send("q");
    EXPECT_EQ(child.wait(), 0);
    EXPECT_NE(child.output().find(dimmed), std::string::npos) << child.output();
  }
  {
    // Standard output to a file: the tables are plain, and so is the picker on the terminal.
    const std::string out = (tree.path() / "out.txt").string();
    auto child = start_with({"/bin/sh", "-c", "exec \"$0\" update >\"$1\"", BRAMIX_BINARY, out}, {},
                            {"NO_COLOR"});
    ASSERT_TRUE(await_after(child, 0, LAST_ROW)) << child.output();
    child.send("q");
    EXPECT_EQ(child.wait(), 0);
    EXPECT_NE(child.output().find(plain), std::string::npos) << child.output();
    EXPECT_EQ(child.output().find("\x1b[2mkeys"), std::string::npos) << child.output();
    EXPECT_NE(read_file(out).find("  No dependencies selected.\n"), std::string::npos);
  }
}

// The root and web/ have candidates, web/lib/ has none.
class UpdatePickerPairs : public UpdatePicker {
protected:
  void SetUp() override {
    for (const char* at : {"package.json", "web/package.json", "web/lib/package.json"})
      tree.write(at, read_file(PAIRS / "tree" / at));
    registry = std::make_unique<FakeServer>(PAIRS / "script.json");
  }
};

TEST_F(UpdatePickerPairs, OnePickerPerPairWithCandidatesOneAfterTheOther) {
  auto child = start();
  ASSERT_TRUE(await_after(child, 0, "    [ ] b ^1.0.0 → 2.0.0\r\n")) << child.output();
  // Every table comes before the key line and the first picker.
  const std::string& shown = child.output();
  EXPECT_LT(shown.find("[web/lib] ──"), shown.find("  keys: r open report"));
  EXPECT_EQ(shown.find("Select dependencies to update for npm (package.json) [web]"),
            std::string::npos);
  std::size_t before = child.output().size();
  child.send("\x1b");
  ASSERT_TRUE(await_after(child, before, "  > [ ] c ~1.0.0 → 1.5.0\r\n")) << child.output();
  std::string clear;
  for (int i = 0; i < 5; ++i)
    clear += "\x1b[1A\x1b[2K";
  EXPECT_EQ(child.output().substr(before),
            clear +
                "\r  No dependencies selected.\r\n\r\n"
                "Select dependencies to update for npm (package.json) [web]\r\n"
                "  keys: r open report, ↑/↓ navigate, Space toggle, a toggle all, Enter confirm, "
                "Esc skip\r\n"
                "  > [ ] c ~1.0.0 → 1.5.0\r\n");
  press(child, " ", "  > [x] c ~1.0.0 → 1.5.0\r\n");
  before = child.output().size();
  child.send("\r");
  EXPECT_EQ(child.wait(), 0);
  clear.resize(4 * std::string("\x1b[1A\x1b[2K").size());
  // The fresh check of the update draws nothing here: standard error takes no colour.
  EXPECT_EQ(child.output().substr(before), clear + "\r  ✓ Updated 1 dependencies.\r\n\r\n");
  EXPECT_EQ(tree.read("package.json"), read_file(PAIRS / "tree/package.json"));
  EXPECT_NE(tree.read("web/package.json").find("\"c\": \"~1.5.0\""), std::string::npos);
}

// Ten candidates on a screen of 12 rows and 80 columns: the title and the key line (two rows)
// stay, eight rows of candidates follow the cursor, one screen row stays free below.
class UpdatePickerTall : public UpdatePicker {
protected:
  const fs::path TALL = fs::path(BRAMIX_SOURCE_DIR) / "tests/e2e/fixtures/npm/tall";

  void SetUp() override {
    tree.write("package.json", read_file(TALL / "package.json"));
    registry = std::make_unique<FakeServer>(TALL / "script.json");
  }

  // One drawing: the clearing of the previous one (`cleared` screen rows), then the title, the key
  // line, the status when given, and the candidate rows [top, end).
  struct Frame {
    const char* key; // what was pressed before it; nullptr for the first drawing
    std::size_t cursor, top, end;
    bool status;
  };

  static std::string drawn(const Frame& f, const std::set<std::size_t>& ticked) {
    std::string out = "Select dependencies to update for npm (package.json)\r\n"
                      "  keys: r open report, ↑/↓ navigate, Space toggle, a toggle all, Enter "
                      "confirm, Esc skip\r\n";
    if (f.status)
      out += "  No dependencies selected.\r\n";
    for (std::size_t i = f.top; i < f.end; ++i)
      out += fmt::format("  {} [{}] dep-{:02} ^1.0.0 → 2.0.0\r\n", i == f.cursor ? ">" : " ",
                         ticked.count(i) ? "x" : " ", i);
    return out;
  }

  static std::string cleared(std::size_t rows) {
    std::string out;
    for (std::size_t i = 0; i < rows; ++i)
      out += "\x1b[1A\x1b[2K";
    return out + "\r";
  }
};

TEST_F(UpdatePickerTall, AWindowOfRowsFollowsTheCursorOnAShortScreen) {
  auto child =
      start_with({"/bin/sh", "-c", "stty rows 12 cols 80 && exec \"$0\" update", BRAMIX_BINARY},
                 {"NO_COLOR=1"}, {});
  const std::string title = "Select dependencies to update for npm (package.json)\r\n";
  ASSERT_TRUE(await_after(child, 0, "dep-07 ^1.0.0 → 2.0.0\r\n")) << child.output();
  const std::size_t start = child.output().find(title);
  ASSERT_NE(start, std::string::npos);

  const Frame frames[] = {
      {nullptr, 0, 0, 8, false},
      {"k", 9, 2, 10, false}, // up from the first row: the window
                              // shows the last rows
      {"j", 0, 0, 8, false},  // down from the last row: back to the top
      {"j", 1, 0, 8, false},
      {"j", 2, 0, 8, false},
      {"j", 3, 0, 8, false},
      {"j", 4, 0, 8, false},
      {"j", 5, 0, 8, false},
      {"j", 6, 0, 8, false},
      {"j", 7, 0, 8, false},
      {"j", 8, 1, 9, false},  // one row below the window: it moves by
                              // one
      {"\r", 8, 2, 9, true},  // the status line takes a row of the window
      {" ", 8, 2, 10, false}, // and gives it back
      {"\x1b[A", 7, 2, 10, false},
  };
  std::string expected;
  std::set<std::size_t> ticked;
  std::size_t rows_drawn = 0;
  for (const Frame& f : frames) {
    if (f.key) {
      if (std::string_view(f.key) == " ")
        ticked.insert(f.cursor);
      std::size_t from = child.output().size();
      child.send(f.key);
      ASSERT_TRUE(await_after(child, from, drawn(f, ticked))) << child.output();
      expected += cleared(rows_drawn);
    }
    expected += drawn(f, ticked);
    // The key line wraps to two rows on 80 columns.
    rows_drawn = 3 + (f.status ? 1 : 0) + (f.end - f.top);
    ASSERT_LE(rows_drawn, 11u);
  }
  child.send("\x1b");
  EXPECT_EQ(child.wait(), 0);
  expected += cleared(rows_drawn) + "  No dependencies selected.\r\n\r\n";
  EXPECT_EQ(child.output().substr(start), expected);
  EXPECT_EQ(tree.read("package.json"), read_file(TALL / "package.json"));
}

} // namespace
} // namespace bramix::e2e
