/*
 * Tests the GitHub Actions plugin's file handling on a temp tree. The tests cover which workflow
 * files count, how dependencies are listed and deduplicated, how errors name their paths, how a
 * replacement map is built from checked records and a selection, and how rewrite_workflows writes
 * files or refuses edits that break flow-style YAML. The Workflows fixture writes and reads files
 * and exposes inode numbers, so a test can tell whether a file was written again.
 */
#include "plugins/github_actions/files.hpp"
#include "plugins/github_actions/github_actions.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sys/stat.h>

namespace bramix::plugins {
namespace {

// Fixture with a fresh temp root, file helpers, and an inode probe for seeing whether a rewrite
// touched a file.
class Workflows : public ::testing::Test {
protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("bramix-gha-" + std::to_string(std::random_device{}()));
    fs::create_directories(root_);
  }
  // Permissions are restored first because a test may strip them from the workflows directory, and
  // remove_all could not descend into it otherwise.
  void TearDown() override {
    std::error_code ec;
    // The error_code overload keeps a missing directory from throwing here.
    fs::permissions(root_ / ".github/workflows", fs::perms::owner_all, ec);
    fs::remove_all(root_);
  }
  void write(const fs::path& rel, std::string_view content) {
    fs::create_directories((root_ / rel).parent_path());
    std::ofstream(root_ / rel, std::ios::binary) << content;
  }
  std::string read(const fs::path& rel) {
    std::ifstream in(root_ / rel, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Returns st_ino, or zero when stat fails because st is zero-initialised. An equal inode before
  // and after a rewrite shows the file was not replaced.
  ino_t inode(const fs::path& rel) {
    struct stat st {};
    ::stat((root_ / rel).c_str(), &st);
    return st.st_ino;
  }
  fs::path root_;
  GithubActionsPlugin plugin_{http::Client{}};
};

// Detection needs a .yml or .yaml entry under .github/workflows; notes.txt and a bare .yml do not
// count.
TEST_F(Workflows, DetectionAndFiles) {
  EXPECT_FALSE(plugin_.detect(root_));
  write(".github/workflows/notes.txt", "");
  // A name that is only the extension does not count as a workflow.
  write(".github/workflows/.yml", "");
  EXPECT_FALSE(plugin_.detect(root_));
  write(".github/workflows/z.yaml", "");
  write(".github/workflows/a.yml", "");
  write(".github/workflows/B.yml", "");
  // A directory with a workflow name is still listed by workflow_files.
  fs::create_directories(root_ / ".github/workflows/dir.yml");
  EXPECT_TRUE(plugin_.detect(root_));
  EXPECT_EQ(plugin_.display_name(root_), "GitHub Actions (.github/workflows)");
  auto files = github_actions::workflow_files(root_);
  ASSERT_TRUE(files);
  std::vector<std::string> names;
  for (const auto& f : *files)
    names.push_back(f.filename().string());
  // Names sort by bytes, so uppercase B.yml comes before a.yml.
  EXPECT_EQ(names, (std::vector<std::string>{"B.yml", "a.yml", "dir.yml", "z.yaml"}));
}

// Records are deduplicated by action and ref across files in first-seen order, so b.yml's second
// checkout@v4 is dropped while its v3 is kept.
TEST_F(Workflows, ListingDeduplicatesByActionAndRef) {
  write(".github/workflows/a.yml", "jobs:\n  one:\n    steps:\n      - uses: actions/checkout@v4\n"
                                   "  two:\n    steps:\n      - uses: actions/checkout@v4\n"
                                   "  call:\n    uses: octo/repo/.github/workflows/build.yml@v1\n");
  write(".github/workflows/b.yml", "jobs:\n  one:\n    steps:\n      - uses: actions/checkout@v3\n"
                                   "      - uses: actions/checkout@v4\n");
  auto deps = github_actions::list_workflow_dependencies(root_);
  ASSERT_TRUE(deps) << deps.error().message();
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& d : *deps) {
    EXPECT_EQ(d.kind, DependencyKind::Build);
    got.emplace_back(d.name, d.current);
  }
  // Every listed record, reusable workflows included, has kind Build.
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                     {"actions/checkout", "v4"},
                     {"octo/repo/.github/workflows/build.yml", "v1"},
                     {"actions/checkout", "v3"}}));
}

// Read failures name the file or directory in the message, with the OS cause as the next link of
// the chain.
TEST_F(Workflows, ListingErrorsNameThePath) {
  write(".github/workflows/a.yml", "jobs: \xff\n");
  auto deps = github_actions::list_workflow_dependencies(root_);
  ASSERT_FALSE(deps);
  EXPECT_EQ(deps.error().message(),
            "failed to read " + (root_ / ".github/workflows/a.yml").string());
  // Skipped as root, since root reads the directory regardless of its permission bits.
  if (::geteuid() != 0) {
    fs::permissions(root_ / ".github/workflows", fs::perms::none);
    auto unreadable = github_actions::workflow_files(root_);
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error().chain(),
              (std::vector<std::string>{"failed to read " + (root_ / ".github/workflows").string(),
                                        "Permission denied (os error 13)"}));
  }
}

// Builds a record as it would stand after a lookup, with latest and up_to_date filled in.
Dependency checked(const char* name, const char* current, const char* latest, bool up_to_date) {
  auto d = listed_dependency(name, current, DependencyKind::Build);
  d.latest = latest;
  d.up_to_date = up_to_date;
  return d;
}

// With an empty selection, every record that has a latest and is not up to date goes in, and a
// later record of the same name wins, so v4.2.3 replaces v4.2.2. Selection is case-sensitive:
// Actions/Checkout does not pick actions/checkout.
TEST(GithubActionsReplacementMap, SelectedCandidatesLaterWins) {
  DependencyList deps = {checked("actions/checkout", "v3", "v4.2.2", false),
                         checked("actions/checkout", "v4.1.0", "v4.2.3", false),
                         checked("actions/setup-node", "v4", "v4.1.0", true),
                         checked("octo/tool", "releases/v1", "v1.3.0", true),
                         checked("octo/other", "releases/v1", "v2.0.0", false),
                         listed_dependency("x/failed", "v1", DependencyKind::Build)};
  // setup-node and octo/tool are up to date, and x/failed has no latest, so none of them appears.
  auto all = github_actions::replacement_map(deps, {});
  EXPECT_EQ(all, (github_actions::ReplacementMap{{"actions/checkout", "v4.2.3"},
                                                 {"octo/other", "v2.0.0"}}));
  // Only the exact name octo/other is selected.
  auto some = github_actions::replacement_map(deps, {"octo/other", "Actions/Checkout"});
  EXPECT_EQ(some, (github_actions::ReplacementMap{{"octo/other", "v2.0.0"}}));
}

// a.yml keeps its quotes, its comment and its missing final newline, and its commented-out line is
// rewritten too. same.yml has nothing to change and is not written again, while crlf.yml, also
// without a match, is written back with LF ends.
TEST_F(Workflows, RewriteKeepsUnchangedFilesAndConvertsCrlf) {
  const char* a = "jobs:\n  b:\n    steps:\n      - uses: \"actions/checkout@v3\" # pin\n"
                  "      # - uses: actions/checkout@v2\n      - uses: actions/setup-node@v4\n"
                  "  c:\n    uses: octo/other/.github/workflows/x.yml@releases/v1";
  write(".github/workflows/a.yml", a);
  write(".github/workflows/same.yml", "jobs:\n  b:\n    steps:\n      - uses: other/x@v1\n");
  write(".github/workflows/crlf.yml", "jobs:\r\n  b:\r\n    steps:\r\n      - run: true\r\n");
  // The inode is taken before the rewrite and compared after it.
  auto same_inode = inode(".github/workflows/same.yml");
  github_actions::ReplacementMap map{{"actions/checkout", "v4.2.2"},
                                     {"octo/other/.github/workflows/x.yml", "v2.0.0"}};
  auto done = github_actions::rewrite_workflows(root_, map);
  ASSERT_TRUE(done) << done.error().message();
  EXPECT_EQ(read(".github/workflows/a.yml"),
            "jobs:\n  b:\n    steps:\n      - uses: \"actions/checkout@v4.2.2\" # pin\n"
            "      # - uses: actions/checkout@v4.2.2\n      - uses: actions/setup-node@v4\n"
            "  c:\n    uses: octo/other/.github/workflows/x.yml@v2.0.0");
  // An unchanged inode shows same.yml was left in place.
  EXPECT_EQ(inode(".github/workflows/same.yml"), same_inode);
  // Only the line endings changed, yet the file is written back.
  EXPECT_EQ(read(".github/workflows/crlf.yml"), "jobs:\n  b:\n    steps:\n      - run: true\n");
}

// A new ref that would end or split a flow mapping is refused before any file is written; a file
// that was no valid YAML before is still rewritten line by line.
TEST_F(Workflows, RewriteThatDamagesAFlowMappingWritesNothing) {
  // With ref v4} the closing brace ends the mapping early.
  const char* flow = "jobs:\n  b:\n    steps:\n      - {uses: actions/checkout@v3}\n";
  // With ref v2,x the comma splits the mapping into an extra key, so the file stays valid YAML but
  // reads back as different refs.
  const char* split = "jobs:\n  b:\n    steps:\n      - {uses: octo/tool@v1, with: {x: 1}}\n";
  const char* broken = "jobs:\n  b:\n    steps:\n      - uses: actions/checkout@v3\n  - [\n";
  struct Case {
    const char* ref;
    const char* file;
    const char* why;
  } cases[] = {
      {"v4}", flow, "the edited workflow is not valid YAML"},
      {"v2,x", split, "the edited workflow does not read back as the references written"},
  };
  // a.yml always has a valid change and sorts before b.yml, so an unchanged a.yml proves every
  // edit is checked before any file is written.
  const char* clean = "jobs:\n  a:\n    steps:\n      - uses: octo/other@v1\n";
  // a.yml and b.yml are rewritten for each case, so every case starts from the same files.
  for (const auto& c : cases) {
    write(".github/workflows/a.yml", clean);
    write(".github/workflows/b.yml", c.file);
    github_actions::ReplacementMap map{
        {"octo/other", "v2"}, {"actions/checkout", c.ref}, {"octo/tool", c.ref}};
    auto done = github_actions::rewrite_workflows(root_, map);
    ASSERT_FALSE(done) << c.ref;
    EXPECT_EQ(done.error().message(),
              "refusing to write " + (root_ / ".github/workflows/b.yml").string() + ": " + c.why);
    EXPECT_EQ(read(".github/workflows/a.yml"), clean) << "written before the refusal";
    EXPECT_EQ(read(".github/workflows/b.yml"), c.file);
  }
  // With a.yml gone, only the file that was already invalid YAML is left, and its rewrite is not
  // refused.
  fs::remove(root_ / ".github/workflows/a.yml");
  write(".github/workflows/b.yml", broken);
  // The brace goes in verbatim because the file was invalid before the edit.
  ASSERT_TRUE(github_actions::rewrite_workflows(root_, {{"actions/checkout", "v4}"}}));
  EXPECT_EQ(read(".github/workflows/b.yml"),
            "jobs:\n  b:\n    steps:\n      - uses: actions/checkout@v4}\n  - [\n");
}

} // namespace
} // namespace bramix::plugins
