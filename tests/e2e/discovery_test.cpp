/*
 * Runs the real binary against small temporary trees and checks its exact exit status, standard
 * output and standard error. The tests cover the message for a tree with no dependency files, how
 * the directory walk treats hidden, ignored and linked directories, the order and labels of the
 * listed sections, and how `--only` names are matched. They also cover a manifest that fails to
 * parse partway through a listing, and a GITHUB_TOKEN holding control characters, which stops
 * every command before it prints anything.
 */
#include "e2e/support.hpp"

#include <gtest/gtest.h>

namespace bramix::e2e {
namespace {

// The optional "weird" entry has an object where a version string is expected, and LISTING shows
// that it is dropped while its neighbour fsevents is kept.
const char* MANIFEST = R"({"dependencies": {"zod": "^3.22.0", "lodash": "4.17.21"},
  "devDependencies": {"vitest": "^1.0.0", "@types/node": "^20"},
  "optionalDependencies": {"fsevents": "~2.3.0", "weird": {"version": "1"}}})";

// Names are sorted within each group and padded to one shared column: "@types/node" is 11
// characters plus 2 spaces, so "lodash" (6 characters) gets 7 spaces to reach the same width of
// 13.
const char* LISTING = "  dependencies:\n"
                      "    lodash       4.17.21\n"
                      "    zod          ^3.22.0\n"
                      "  dev-dependencies:\n"
                      "    @types/node  ^20\n"
                      "    vitest       ^1.0.0\n"
                      "  optional:\n"
                      "    fsevents     ~2.3.0\n"
                      "\n";

// An empty vector runs the default command, so every subcommand and the bare invocation must give
// the same message with status 0.
TEST(EmptyTree, EveryCommandPrintsTheMessageAndSucceeds) {
  TempDir dir;
  for (auto args : std::vector<std::vector<std::string>>{
           {}, {"check"}, {"list"}, {"update"}, {"update", "--all"}, {"report"}}) {
    auto run = run_bramix(dir.path(), args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "No supported dependency files detected in the current directory.\n");
    EXPECT_EQ(run.err, "");
  }
}

// Standard output is a pipe here, so the yellow escape (33) appears only because CLICOLOR_FORCE
// asks for colour anyway.
TEST(EmptyTree, MessageIsYellowWhenColourIsForced) {
  TempDir dir;
  auto run = run_bramix(dir.path(), {"list"}, {{"CLICOLOR_FORCE", "1"}});
  EXPECT_EQ(run.out,
            "\x1b[33mNo supported dependency files detected in the current directory.\x1b[0m\n");
}

// The hidden .config directory is walked, ignored/ is left out through .gitignore, and the symlink
// to an outside tree is not followed; the root section comes first and the .config section is
// labelled with its directory.
TEST(ListFlow, WalksHiddenDirsSkipsIgnoredAndLinkedOnes) {
  TempDir dir;
  dir.write("package.json", MANIFEST);
  dir.write(".config/package.json", R"({"dependencies": {"a": "1"}})");
  dir.write("ignored/package.json", R"({"dependencies": {"b": "1"}})");
  TempDir outside;
  outside.write("inner/package.json", R"({"dependencies": {"c": "1"}})");
  dir.write(".gitignore", "ignored/\n");
  fs::create_directory_symlink(outside.path() / "inner", dir.path() / "link");
  // Making the tree a git repository is what lets .gitignore take effect, as the next test shows.
  run_checked({"git", "init", "-q", dir.path().string()});
  fs::remove_all(dir.path() / ".git" / "hooks");

  // The filter "nothing" matches no name, yet every dependency is still listed, so the filter does
  // not narrow the list output.
  auto run = run_bramix(dir.path(), {"list", "--filter", "nothing"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, std::string("── npm (package.json) ──\n") + LISTING +
                         "── npm (package.json) [.config] ──\n"
                         "  dependencies:\n"
                         "    a  1\n"
                         "\n");
}

// Without `git init` the same .gitignore is ignored and the ignored/ manifest is listed.
TEST(ListFlow, GitignoreOutsideARepositoryIsNotHonoured) {
  TempDir dir;
  dir.write(".gitignore", "ignored/\n");
  dir.write("ignored/package.json", R"({"dependencies": {"b": "1"}})");
  auto run = run_bramix(dir.path(), {"list"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "── npm (package.json) [ignored] ──\n  dependencies:\n    b  1\n\n");
}

// yarn.lock wins the root label over package-lock.json, the empty requirements.txt gives no
// section, and web/package.json holds an array, yet it still gets a section; `--only` placed
// before the subcommand is also accepted.
TEST(ListFlow, LabelsNameTheLockFileAndPairsFollowPluginOrder) {
  TempDir dir;
  dir.write("package.json", "{}");
  dir.write("yarn.lock", "");
  dir.write("package-lock.json", "{}");
  dir.write("requirements.txt", "");
  dir.write("web/package.json", "[]");
  dir.write("web/pnpm-lock.yaml", "");
  auto run = run_bramix(dir.path(), {"--only", "pnpm", "list"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "── yarn (package.json + yarn.lock) ──\n  No dependencies found.\n\n"
                     "── pnpm (package.json + pnpm-lock.yaml) [web] ──\n"
                     "  No dependencies found.\n\n");
}

// Within the root the sections follow plugin order (Cargo, npm, requirements), not the order in
// which the files were written, and the root comes before subdirectory a.
TEST(ListFlow, PluginOrderInsideADirectoryAndTheRootFirst) {
  TempDir dir;
  dir.write("a/package.json", R"({"dependencies": {"deep": "1"}})");
  dir.write("requirements.txt", "flask==2.0\n");
  dir.write("package.json", R"({"dependencies": {"left-pad": "1"}})");
  dir.write("Cargo.toml", "[package]\nname = \"x\"\n");
  auto run = run_bramix(dir.path(), {"list"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "── Cargo (Cargo.toml) ──\n  No dependencies found.\n\n"
                     "── npm (package.json) ──\n  dependencies:\n    left-pad  1\n\n"
                     "── requirements (requirements.txt) ──\n  dependencies:\n    flask  ==2.0\n\n"
                     "── npm (package.json) [a] ──\n  dependencies:\n    deep  1\n\n");
}

TEST(ListFlow, GitDirectoryIsWalkedLikeAnyHiddenOne) {
  TempDir dir;
  run_checked({"git", "init", "-q", dir.path().string()});
  fs::remove_all(dir.path() / ".git" / "hooks");
  dir.write(".git/odd/package.json", R"({"dependencies": {"x": "1"}})");
  auto run = run_bramix(dir.path(), {"list"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "── npm (package.json) [.git/odd] ──\n  dependencies:\n    x  1\n\n");
  // Listing .git/ in an .ignore file removes the directory from the walk, and the tree then counts
  // as empty.
  dir.write(".ignore", ".git/\n");
  run = run_bramix(dir.path(), {"list"});
  EXPECT_EQ(run.out, "No supported dependency files detected in the current directory.\n");
}

// Names are matched without regard to case and a comma list keeps the section when any entry
// matches; a prefix, an empty value or a leading space matches nothing, and the status stays 0 in
// every case.
TEST(ListFlow, OnlyMatchesNamesAndAliases) {
  TempDir dir;
  dir.write("package.json", "{}");
  struct Case {
    std::string only;
    bool kept;
  } cases[] = {{"Npm", true},  {"yarn,cargo", true}, {"NPM", true},  {"np", false},
               {"foo", false}, {"", false},          {" npm", false}};
  for (const auto& c : cases) {
    auto run = run_bramix(dir.path(), {"list", "--only", c.only});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.starts_with("── npm"), c.kept) << c.only << ": " << run.out;
  }
}

// The header is printed before the manifest is parsed, so standard output keeps it and the error
// chain goes to standard error with status 1.
TEST(ListFlow, UnparsableManifestEndsTheCommandAfterItsHeader) {
  TempDir dir;
  dir.write("package.json", "{\"dependencies\": ");
  auto run = run_bramix(dir.path(), {"list"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "── npm (package.json) ──\n");
  EXPECT_TRUE(run.err.starts_with("Error: failed to parse ./package.json\n\nCaused by:\n    "))
      << run.err;
}

// Line feed, carriage return, DEL, SOH and ESC in the token each fail client construction with
// status 1 and no output, whatever the command.
TEST(GithubToken, ControlCharacterEndsEveryCommandBeforeOutput) {
  TempDir dir;
  dir.write("package.json", "{}");
  struct Case {
    std::string token;
    std::vector<std::string> args;
  } cases[] = {
      {"abc\ndef", {}},         {"abc\ndef", {"list"}},   {"abc\ndef", {"--only", "npm"}},
      {"abc\ndef", {"update"}}, {"abc\ndef", {"report"}}, {"abc\rdef", {"check"}},
      {"abc\x7f", {"check"}},   {"\x01", {"list"}},       {"x\x1b[31m", {"update", "--all"}},
  };
  for (const auto& c : cases) {
    auto run = run_bramix(dir.path(), c.args, {{"GITHUB_TOKEN", c.token}});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "Error: failed to build HTTP client\n\nCaused by:\n"
                       "    0: invalid GITHUB_TOKEN header value\n"
                       "    1: failed to parse header value\n");
  }
  // Also in an empty tree: the root itself is walked, so its clients are made.
  TempDir empty;
  auto run = run_bramix(empty.path(), {"list"}, {{"GITHUB_TOKEN", "a\nb"}});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  // A tab is allowed in a header value, so this token builds the client and the listing succeeds.
  auto tab = run_bramix(dir.path(), {"list"}, {{"GITHUB_TOKEN", "a\tb"}});
  EXPECT_EQ(tab.status, 0) << tab.err;
}

// The sub/package.json that fails to parse forces the error path with status 1, and the token must
// still appear on neither stream.
TEST(GithubToken, NeverShown) {
  TempDir dir;
  dir.write("package.json", R"({"dependencies": {"x": "1"}})");
  dir.write("sub/package.json", "{");
  for (const auto& args : std::vector<std::vector<std::string>>{{"list"}, {"check"}}) {
    auto run = run_bramix(dir.path(), args, {{"GITHUB_TOKEN", "ghp_s3cr3t"}});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out.find("s3cr3t"), std::string::npos) << run.out;
    EXPECT_EQ(run.err.find("s3cr3t"), std::string::npos) << run.err;
  }
}

} // namespace
} // namespace bramix::e2e
