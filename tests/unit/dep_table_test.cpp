/*
 * Tests the text of the dependency report: render_dep_table and render_dep_listing build whole
 * strings, write_dep_table and write_dep_listing hand the same text piece by piece to a TableSink,
 * and plugin_label, checked_line, section_header and apply_name_filter supply the surrounding
 * lines and selection. Dependencies come from the dep and failed helpers on top of
 * listed_dependency and are compared against exact text, including column padding, grouping by
 * kind and the peer-conflict section. One test forces colour through CLICOLOR_FORCE in a child
 * process, because the colour choice is fixed once per process and the rest expect plain text.
 */
#include "main/dep_table.hpp"
#include "plugins/cargo/cargo.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace bramix {
namespace {

// Colours are off here: standard output of the test binary is not a terminal and CLICOLOR_FORCE
// is not set by ctest.
Dependency dep(std::string name, std::string current, std::optional<std::string> latest,
               bool up_to_date = false, DependencyKind kind = DependencyKind::Normal) {
  // latest and up_to_date are set after listed_dependency returns, so each case chooses them
  // directly.
  auto d = listed_dependency(std::move(name), std::move(current), kind);
  d.latest = std::move(latest);
  d.up_to_date = up_to_date;
  return d;
}

// A failed dependency has no latest version and, as the cases show, joins neither the update count
// nor the up-to-date count.
Dependency failed(std::string name) {
  auto d = dep(std::move(name), "1", std::nullopt);
  d.lookup_failed = true;
  return d;
}

struct TableCase {
  const char* what;
  DependencyList deps;
  const char* expected;
};

class DepTable : public ::testing::TestWithParam<TableCase> {};

// The description is streamed on failure to tell cases apart.
TEST_P(DepTable, RendersExactly) {
  EXPECT_EQ(render_dep_table(GetParam().deps), GetParam().expected) << GetParam().what;
}

PeerConflict conflict(std::string package, std::string version, std::string range) {
  return PeerConflict{std::move(package), std::move(version), std::move(range)};
}

// react is held back by two peers; typescript is held back by ts-node, whose own row then shows it
// blocking typescript; react-dom and quiet are up to date, so they get no row, yet quiet's
// conflict still appears in the conflict section.
DependencyList with_conflicts() {
  auto react = dep("react", "^17.0.0", "19.1.0");
  react.peer_conflicts = {conflict("react-dom", "18.3.1", "^18.3.1"),
                          conflict("@testing-library/react", "16.0.0", "^18.0.0")};
  auto dom = dep("react-dom", "^18.0.0", "18.3.1", true);
  auto typescript = dep("typescript", "~5.0.0", "5.6.2", false, DependencyKind::Dev);
  typescript.peer_conflicts = {conflict("ts-node", "10.9.2", ">=2.7")};
  auto ts_node = dep("ts-node", "^9.0.0", "10.9.2", false, DependencyKind::Dev);
  auto quiet = dep("quiet", "^1.0.0", "1.2.0", true);
  quiet.peer_conflicts = {conflict("loud", "2.0.0", "^2.0.0")};
  return {react, dom, typescript, ts_node, quiet};
}

// Groups follow kind order (dependencies, dev, build, optional) with input order inside each. In
// the last case the width is measured in bytes but padding in characters: café is 5 bytes and 4
// characters, so the width is 5 and café gets 1 space plus the 2-space gap, while tea, 3 of each,
// gets 2 plus 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, DepTable,
    ::testing::Values(
        TableCase{"empty", {}, "  No dependencies found.\n"},
        TableCase{"a failed look-up is not counted as up to date",
                  {dep("a", "^1", "1.2.0", true), failed("b")},
                  "  ✓ 1 dependencies are up to date.\n"},
        TableCase{
            "all failed: no success line at all", {failed("a"), failed("b"), failed("c")}, ""},
        TableCase{"outdated, up to date and failed",
                  {failed("a"), dep("b", "1", "2.0.0"), dep("c", "1", "1.0.0", true), failed("d")},
                  "  1 updates available (1 up to date):\n\n"
                  "  dependencies:\n"
                  "    b  1  →  2.0.0\n"
                  "\n"},
        TableCase{"conflicts but nothing outdated",
                  {[] {
                    // An immediately invoked lambda builds a dependency with a conflict inside the
                    // list; with nothing outdated only the success line appears and the conflict
                    // is not shown.
                    auto d = dep("a", "^1", "1.0.0", true);
                    d.peer_conflicts = {conflict("b", "1", "^2")};
                    return d;
                  }()},
                  "  ✓ 1 dependencies are up to date.\n"},
        TableCase{"grouped by kind in kind order, completion order inside",
                  {dep("zeta", "1.0", "2.0.0", false, DependencyKind::Dev),
                   dep("alpha", "^0.1.0", "0.2.0"), dep("b", "1", "1.0.0", true),
                   dep("opt", "~3", "4.0.0", false, DependencyKind::Optional),
                   dep("build-helper", "0.1", "0.3.0", false, DependencyKind::Build)},
                  "  4 updates available (1 up to date):\n\n"
                  "  dependencies:\n"
                  "    alpha         ^0.1.0  →  0.2.0\n"
                  "  dev-dependencies:\n"
                  "    zeta          1.0     →  2.0.0\n"
                  "  build-dependencies:\n"
                  "    build-helper  0.1     →  0.3.0\n"
                  "  optional:\n"
                  "    opt           ~3      →  4.0.0\n"
                  "\n"},
        TableCase{"held back beats blocks; conflict section lists every conflict", with_conflicts(),
                  "  3 updates available (2 up to date):\n\n"
                  "  dependencies:\n"
                  "    react       ^17.0.0  →  19.1.0  ⚠ held back by react-dom, "
                  "@testing-library/react\n"
                  "  dev-dependencies:\n"
                  "    typescript  ~5.0.0   →  5.6.2  ⚠ held back by ts-node\n"
                  "    ts-node     ^9.0.0   →  10.9.2  ⚑ blocks typescript\n"
                  "  ⚠ peer dependency conflicts:\n"
                  "    react-dom@18.3.1 requires react@^18.3.1\n"
                  "      → conflicts with react@19.1.0\n"
                  "    @testing-library/react@16.0.0 requires react@^18.0.0\n"
                  "      → conflicts with react@19.1.0\n"
                  "    ts-node@10.9.2 requires typescript@>=2.7\n"
                  "      → conflicts with typescript@5.6.2\n"
                  "    loud@2.0.0 requires quiet@^2.0.0\n"
                  "      → conflicts with quiet@1.2.0\n"
                  "\n"},
        TableCase{"widths count bytes, padding counts characters",
                  {dep("café", "1", "2.0.0"), dep("tea", "10", "11.0.0")},
                  "  2 updates available (0 up to date):\n\n"
                  "  dependencies:\n"
                  "    café   1   →  2.0.0\n"
                  "    tea    10  →  11.0.0\n"
                  "\n"}),
    [](const auto& case_info) {
      // Replaces each byte that is not an ASCII letter or digit with an underscore, turning the
      // description into a legal test name.
      std::string name = case_info.param.what;
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
          c = '_';
      return name;
    });

// b failed, so it has no row and no latest version, yet a's row still shows it blocking b and the
// conflict line prints ? for b's version.
TEST(DepTable, ConflictWithoutLatestShowsQuestionMark) {
  auto a = dep("a", "1", "2.0.0");
  auto b = failed("b");
  b.peer_conflicts = {conflict("a", "2.0.0", "^3")};
  EXPECT_EQ(render_dep_table({a, b}), "  1 updates available (0 up to date):\n\n"
                                      "  dependencies:\n"
                                      "    a  1  →  2.0.0  ⚑ blocks b\n"
                                      "  ⚠ peer dependency conflicts:\n"
                                      "    a@2.0.0 requires b@^3\n"
                                      "      → conflicts with b@?\n"
                                      "\n");
}

// The directory relative to the root is shown in brackets after the label, with no brackets when
// it is the root itself.
TEST(PluginLabel, DirectoryBelowTheRootInBrackets) {
  const plugins::CargoPlugin cargo(http::Client{});
  struct Case {
    const char* dir;
    const char* label;
  } cases[] = {
      {".", "Cargo (Cargo.toml)"},
      {"./web", "Cargo (Cargo.toml) [web]"},
      {"./web/app", "Cargo (Cargo.toml) [web/app]"},
      {"./.config", "Cargo (Cargo.toml) [.config]"},
      {"./caf\xc3\xa9", "Cargo (Cargo.toml) [caf\xc3\xa9]"},
      // Bytes that are not UTF-8 show as the replacement character.
      {"./caf\xe9/x\xff\xfey", "Cargo (Cargo.toml) [caf\xef\xbf\xbd/x\xef\xbf\xbd\xef\xbf\xbdy]"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(plugin_label(cargo, c.dir, "."), c.label) << c.dir;
}

// Renders every piece with colour forced; mismatches are written to standard error.
bool coloured_pieces_match() {
  ::setenv("CLICOLOR_FORCE", "1", 1);
  // x is held back by y, y blocks both x and the failed z, and z's conflict line shows ? for its
  // missing latest version.
  auto x = dep("x", "1", "2.0.0");
  x.peer_conflicts = {conflict("y", "3.0.0", "^1")};
  auto y = dep("y", "^2", "3.0.0", false, DependencyKind::Dev);
  auto z = failed("z");
  z.peer_conflicts = {conflict("y", "3.0.0", "^9")};
  struct Piece {
    std::string actual;
    std::string expected;
  } pieces[] = {
      {render_dep_table({x, y, z}),
       "  \x1b[33m2\x1b[0m updates available (0 up to date):\n\n"
       "  \x1b[2mdependencies\x1b[0m:\n"
       "    \x1b[1mx\x1b[0m  \x1b[31m1 \x1b[0m  →  \x1b[32m2.0.0\x1b[0m  "
       "\x1b[33m⚠ held back by y\x1b[0m\n"
       "  \x1b[2mdev-dependencies\x1b[0m:\n"
       "    \x1b[1my\x1b[0m  \x1b[31m^2\x1b[0m  →  \x1b[32m3.0.0\x1b[0m  "
       "\x1b[2m⚑ blocks x, z\x1b[0m\n"
       "  \x1b[33m⚠\x1b[0m \x1b[33m\x1b[1mpeer dependency conflicts\x1b[0m:\n"
       "    \x1b[1my\x1b[0m@3.0.0 requires x@^1\n"
       "      \x1b[2m→\x1b[0m conflicts with x@2.0.0\n"
       "    \x1b[1my\x1b[0m@3.0.0 requires z@^9\n"
       "      \x1b[2m→\x1b[0m conflicts with z@?\n"
       "\n"},
      {render_dep_table({dep("w", "1", "1.0.0", true), z}),
       "  \x1b[32m✓\x1b[0m 1 dependencies are up to date.\n"},
      {render_dep_table({}), "  No dependencies found.\n"},
      {checked_line(3, 1),
       "  \x1b[33m⚠\x1b[0m Checked 2/3 dependencies successfully (1 failed lookups).\n\n"},
      {section_header("npm (package.json) [web]"),
       "\x1b[1m── npm (package.json) [web] ──\x1b[0m\n"},
      {render_dep_listing({dep("long-name", "1", {}), y}), "  \x1b[2mdependencies\x1b[0m:\n"
                                                           "    long-name  1\n"
                                                           "  \x1b[2mdev-dependencies\x1b[0m:\n"
                                                           "    y          ^2\n"
                                                           "\n"},
  };
  // Every piece is compared before returning, so one run reports all mismatches rather than the
  // first.
  bool all = true;
  for (const auto& p : pieces) {
    if (p.actual != p.expected) {
      all = false;
      std::fprintf(stderr, "mismatch:\n%s\n", p.actual.c_str());
    }
  }
  return all;
}

// With colour forced every styled piece carries its own style and reset; padding lies inside.
// The colour decision is made once per process, so this runs in a fresh one.
TEST(DepTableColours, StylesSitWhereTheTableSays) {
  // The threadsafe style re-executes the test binary for the child instead of only forking, so the
  // child does not inherit a colour decision already taken by earlier tests.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child exits 0 only if every piece matched; the empty pattern accepts any standard error
  // output.
  EXPECT_EXIT(std::exit(coloured_pieces_match() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

// A name is kept if it contains any given string, case-sensitively; an empty string matches every
// name, nullopt means no filter, and an empty list keeps nothing.
TEST(NameFilter, SubstringCaseSensitiveAnyEntry) {
  auto names = [](const DependencyList& deps) {
    std::string out;
    for (const auto& d : deps)
      out += d.name + ";";
    return out;
  };
  DependencyList deps = {dep("react-dom", "1", {}), dep("@types/react", "1", {}),
                         dep("vue", "1", {})};
  EXPECT_EQ(names(apply_name_filter(deps, std::vector<std::string>{"react"})),
            "react-dom;@types/react;");
  EXPECT_EQ(names(apply_name_filter(deps, std::vector<std::string>{"React"})), "");
  EXPECT_EQ(names(apply_name_filter(deps, std::vector<std::string>{"x", "vu"})), "vue;");
  EXPECT_EQ(names(apply_name_filter(deps, std::vector<std::string>{""})),
            "react-dom;@types/react;vue;");
  EXPECT_EQ(names(apply_name_filter(deps, std::nullopt)), "react-dom;@types/react;vue;");
  EXPECT_EQ(names(apply_name_filter(deps, std::vector<std::string>{})), "");
}

// Listing rows have no latest column; names are padded to the longest and keep input order within
// each kind. An empty list adds a blank line after the message, unlike render_dep_table.
TEST(DepListing, GroupsByKindAndPadsToLongestName) {
  DependencyList deps = {dep("zod", "^3", {}),
                         dep("vitest", "^1.0.0", {}, false, DependencyKind::Dev),
                         dep("lodash", "4.17.21", {})};
  EXPECT_EQ(render_dep_listing(deps), "  dependencies:\n"
                                      "    zod     ^3\n"
                                      "    lodash  4.17.21\n"
                                      "  dev-dependencies:\n"
                                      "    vitest  ^1.0.0\n"
                                      "\n");
  EXPECT_EQ(render_dep_listing({}), "  No dependencies found.\n\n");
}

// A table is handed out line by line, never built whole: with a 100,000-byte name every row is
// padded to it, and the largest piece is still one row.
TEST(DepTableStreaming, NoPieceLargerThanOneRow) {
  // The one long name widens the name column of every row, so each of the 200 dev rows is about as
  // long.
  DependencyList deps = {dep(std::string(100'000, 'n'), "1", "2.0.0")};
  for (int i = 0; i < 200; ++i)
    deps.push_back(dep("d" + std::to_string(i), "1", "2.0.0", false, DependencyKind::Dev));
  // An upper bound on one check-table row, used only with EXPECT_LE; listing rows lack the arrow
  // and latest columns and are shorter.
  const std::size_t row = 4 + 100'000 + 2 + 1 + 2 + 5 + 2 + 5 + 1; // "    name  1  →  2.0.0\n"
  struct Case {
    const char* what;
    std::function<void(const TableSink&)> write;
    std::size_t total;
  } cases[] = {
      {"check table", [&](const TableSink& sink) { write_dep_table(deps, sink); },
       render_dep_table(deps).size()},
      {"listing", [&](const TableSink& sink) { write_dep_listing(deps, sink); },
       render_dep_listing(deps).size()},
  };
  for (const auto& c : cases) {
    std::size_t largest = 0, total = 0, pieces = 0;
    // The sink only measures; it is called once for each piece the writer hands out.
    c.write([&](std::string_view piece) {
      largest = std::max(largest, piece.size());
      total += piece.size();
      ++pieces;
    });
    EXPECT_LE(largest, row) << c.what;
    // The total must exceed 201 padded rows and equal the rendered string's size, so streaming
    // neither drops nor adds text while no piece exceeds a row.
    EXPECT_GT(total, 201 * 100'000u) << c.what;
    EXPECT_EQ(total, c.total) << c.what;
    EXPECT_GT(pieces, 201u) << c.what;
  }
}

// checked_line(total, failed) reports total minus failed as successful, keeping the plural wording
// even for a count of one.
TEST(CheckedLine, KeepsPluralWording) {
  EXPECT_EQ(checked_line(1, 1),
            "  ⚠ Checked 0/1 dependencies successfully (1 failed lookups).\n\n");
  EXPECT_EQ(checked_line(5, 2),
            "  ⚠ Checked 3/5 dependencies successfully (2 failed lookups).\n\n");
}

} // namespace
} // namespace bramix
