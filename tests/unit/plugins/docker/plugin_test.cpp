/*
 * Tests the Docker plugin's file handling on a throwaway directory tree: which manifest files are
 * picked and in what order, how detection and the display name follow from them, which image
 * records are listed, and how selected records are written back. Each test builds files through
 * the TempTree fixture, calls the docker namespace functions or the plugin, then compares the
 * results or the file bytes. The plugin is built with a default-constructed http::Client, and only
 * detect and display_name are called on it.
 */
#include "plugins/docker/docker.hpp"
#include "plugins/docker/paths.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sys/stat.h>

namespace bramix::plugins {
namespace {

// Fixture that gives each test a fresh directory under the system temp directory. Its helpers
// write and read files relative to that directory and turn absolute result paths back into
// root-relative strings.
class TempTree : public ::testing::Test {
protected:
  void SetUp() override {
    // The random suffix keeps repeated or parallel runs apart; a clash with an existing directory
    // is not checked for.
    root_ = fs::temp_directory_path() / ("bramix-docker-" + std::to_string(std::random_device{}()));
    fs::create_directories(root_);
  }
  // remove_all deletes the whole tree, and removes the symlinks made by a test rather than
  // following them to their targets.
  void TearDown() override { fs::remove_all(root_); }
  void write(const fs::path& rel, std::string_view content) {
    fs::create_directories((root_ / rel).parent_path());
    // The temporary ofstream is flushed and closed at the end of this statement, so the bytes are
    // on disk before the code under test reads them.
    std::ofstream(root_ / rel, std::ios::binary) << content;
  }
  // Returns the file's exact bytes; a missing file gives an empty string because the stream fails
  // at once.
  std::string read(const fs::path& rel) {
    std::ifstream in(root_ / rel, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // lexically_relative is pure path arithmetic, so the strings match the expected literals only
  // when the returned paths are root_ joined with the relative name.
  std::vector<std::string> relative(const std::vector<fs::path>& paths) {
    std::vector<std::string> out;
    for (const auto& p : paths)
      out.push_back(p.lexically_relative(root_).string());
    return out;
  }
  fs::path root_;
  DockerPlugin plugin_{http::Client{}};
};

// Of the fifteen names written, only ten qualify: dockerfile, Containerfile, compose.json,
// sub/Dockerfile, notes.txt and a workflow named just .yml are all left out.
TEST_F(TempTree, ManifestPathsAreChosenAndSortedByBytes) {
  for (const char* name :
       {"docker-compose.yml", "docker-compose.yaml", "compose.yml", "compose.yaml",
        "Dockerfile.dev", "Dockerfile.", "Dockerfile", "dockerfile", "Containerfile",
        "compose.json", ".github/workflows/ci.yml", ".github/workflows/b.yaml",
        ".github/workflows/notes.txt", ".github/workflows/.yml", "sub/Dockerfile"})
    write(name, "");
  // A directory named like a Dockerfile variant must not be taken.
  fs::create_directories(root_ / "Dockerfile.d");
  // A symlink to a regular file counts as a manifest, while the dangling one below is skipped
  // instead of making the call fail.
  fs::create_symlink(root_ / "Dockerfile.dev", root_ / "Dockerfile.link");
  fs::create_symlink(root_ / "missing", root_ / "Dockerfile.dangling");
  auto paths = docker::docker_manifest_paths(root_);
  ASSERT_TRUE(paths) << paths.error().message();
  // Sorted by byte value of the relative path: '.' (0x2E) comes before 'D' (0x44), which comes
  // before lowercase 'c' and 'd'. So workflows lead, Dockerfile precedes Dockerfile., and
  // compose.yaml precedes compose.yml because 'a' is less than 'm'.
  std::vector<std::string> expected = {
      ".github/workflows/b.yaml", ".github/workflows/ci.yml", "Dockerfile",   "Dockerfile.",
      "Dockerfile.dev",           "Dockerfile.link",          "compose.yaml", "compose.yml",
      "docker-compose.yaml",      "docker-compose.yml"};
  EXPECT_EQ(relative(*paths), expected);
  EXPECT_TRUE(plugin_.detect(root_));
  // The display name lists bare file names, with no directories, in the same order as the sorted
  // paths.
  EXPECT_EQ(plugin_.display_name(root_),
            "docker (b.yaml, ci.yml, Dockerfile, Dockerfile., Dockerfile.dev, Dockerfile.link, "
            "compose.yaml, compose.yml, docker-compose.yaml, docker-compose.yml)");
}

// A workflow whose image sits under a nested image: key of container: yields no record, yet the
// file alone still makes detection true.
TEST_F(TempTree, OnlyAWorkflowIsDetectedWithNoRecords) {
  write(".github/workflows/ci.yml", "jobs:\n  a:\n    container:\n      image: node:18\n");
  EXPECT_TRUE(plugin_.detect(root_));
  EXPECT_EQ(plugin_.display_name(root_), "docker (ci.yml)");
  auto deps = docker::list_manifest_dependencies(root_);
  ASSERT_TRUE(deps);
  EXPECT_TRUE(deps->empty());
}

// A FROM line in a file that is not a manifest is ignored. When nothing matches, the display name
// falls back to a generic pattern, and a missing root makes detect return false rather than fail.
TEST_F(TempTree, NothingDetected) {
  write("README.md", "FROM nginx:1\n");
  EXPECT_FALSE(plugin_.detect(root_));
  EXPECT_EQ(plugin_.display_name(root_), "docker (Dockerfile* / docker-compose.yml)");
  EXPECT_FALSE(plugin_.detect(root_ / "missing"));
}

// Records come file by file in the sorted path order (workflow, Dockerfile, compose.yaml) and in
// line order within each file.
TEST_F(TempTree, ListsInPathThenLineOrder) {
  // The --platform flag and the AS alias are dropped, FROM scratch and FROM db give no record, and
  // the lowercase from with a quoted image on a CRLF line is still read.
  write("Dockerfile", "FROM --platform=linux/amd64 postgres:16.2 AS db\nFROM scratch\n"
                      "FROM db\r\nfrom \"redis:7\"\n");
  // Quotes and a trailing comment are stripped from the compose image, while the list-item line "-
  // image: x:1" gives no record.
  write("compose.yaml", "services:\n  web:\n    image: \"nginx:1.25\" # web\n"
                        "  cache:\n    image: postgres:16.2\n    - image: x:1\n");
  write(".github/workflows/ci.yml", "jobs:\n  t:\n    container: node:18.1\n");
  auto deps = docker::list_manifest_dependencies(root_);
  ASSERT_TRUE(deps) << deps.error().message();
  struct Row {
    std::string name, current;
    DependencyKind kind;
  };
  // Dockerfile images are Build and compose and workflow images are Normal; postgres:16.2 appears
  // twice because records from different files are not merged.
  std::vector<Row> expected = {{"node", "18.1", DependencyKind::Normal},
                               {"postgres", "16.2", DependencyKind::Build},
                               {"redis", "7", DependencyKind::Build},
                               {"nginx", "1.25", DependencyKind::Normal},
                               {"postgres", "16.2", DependencyKind::Normal}};
  ASSERT_EQ(deps->size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ((*deps)[i].name, expected[i].name);
    EXPECT_EQ((*deps)[i].current, expected[i].current);
    EXPECT_EQ((*deps)[i].kind, expected[i].kind);
    // Listing never fills latest; only an update check sets it.
    EXPECT_FALSE((*deps)[i].latest);
  }
}

// Listing errors carry the bare cause and no path context: the UTF-8 decoding message, or the OS
// message for a missing root.
TEST_F(TempTree, ListingErrorsHaveNoContext) {
  write("Dockerfile", "FROM nginx:1.\xff\n");
  auto deps = docker::list_manifest_dependencies(root_);
  ASSERT_FALSE(deps);
  EXPECT_EQ(deps.error().chain(), std::vector<std::string>{"stream did not contain valid UTF-8"});
  // Unlike detect, which returns false here, listing a missing root is an error.
  auto missing = docker::list_manifest_dependencies(root_ / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().chain(),
            std::vector<std::string>{"No such file or directory (os error 2)"});
}

// Builds a record the way listing would and then sets the target version, standing in for a record
// chosen for update.
Dependency chosen(const char* name, const char* current, const char* latest, DependencyKind kind) {
  auto d = listed_dependency(name, current, kind);
  d.latest = latest;
  return d;
}

// In the Dockerfile, both postgres:16.2 lines take the Build record's 16.4 and the quotes on the
// second line are dropped, postgres:15 stays because its tag differs, and the last line keeps its
// missing newline. In compose, the quotes and comment are kept, and a # right after the tag ends
// the tag.
TEST_F(TempTree, RewriteWritesEveryManifestWithLfEnds) {
  write("Dockerfile",
        "FROM --platform=linux/amd64 postgres:16.2 AS db\r\nFROM \"postgres:16.2\"\r\n"
        "FROM postgres:15\r\nRUN true");
  write("compose.yaml", "services:\r\n  web:\r\n    image: \"postgres:16.2\" # db\r\n"
                        "    image: nginx:1.25#x\r\n");
  write("docker-compose.yml", "services:\r\n  other:\r\n    image: redis:7\r\n");
  write(".github/workflows/ci.yml", "jobs:\n  t:\n    container: 'postgres:16.2'\n");
  // The two postgres 16.2 records differ only in kind, and the kind decides which one a Dockerfile
  // line (Build) or a compose line (Normal) takes.
  DependencyList deps = {chosen("postgres", "16.2", "16.4", DependencyKind::Build),
                         chosen("nginx", "1.25", "1.27", DependencyKind::Normal),
                         chosen("postgres", "16.2", "16.3", DependencyKind::Normal)};
  auto done = docker::rewrite_manifests(root_, deps);
  ASSERT_TRUE(done) << done.error().message();
  EXPECT_EQ(read("Dockerfile"),
            "FROM --platform=linux/amd64 postgres:16.4 AS db\nFROM postgres:16.4\n"
            "FROM postgres:15\nRUN true");
  EXPECT_EQ(read("compose.yaml"), "services:\n  web:\n    image: \"postgres:16.3\" # db\n"
                                  "    image: nginx:1.27#x\n");
  // Nothing selected here, yet the file is written back with LF ends.
  EXPECT_EQ(read("docker-compose.yml"), "services:\n  other:\n    image: redis:7\n");
  // A workflow line takes the first selected record of that name and tag, whatever its kind.
  EXPECT_EQ(read(".github/workflows/ci.yml"), "jobs:\n  t:\n    container: 'postgres:16.4'\n");
}

// Files are handled in sorted path order (Dockerfile, compose.yaml, docker-compose.yml), and the
// invalid UTF-8 in compose.yaml stops the run there.
TEST_F(TempTree, RewriteStopsAtTheFirstFailure) {
  write("Dockerfile", "FROM nginx:1.25\n");
  write("compose.yaml", "image: nginx:1.25\xff\n");
  write("docker-compose.yml", "image: nginx:1.25\n");
  // Two records of the same image with different kinds, so that both Dockerfile and compose lines
  // have a match.
  auto done =
      docker::rewrite_manifests(root_, {chosen("nginx", "1.25", "1.27", DependencyKind::Normal),
                                        chosen("nginx", "1.25", "1.27", DependencyKind::Build)});
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message(), "stream did not contain valid UTF-8");
  // The earlier file keeps its new content, with no roll-back, while the file after the failure is
  // left untouched.
  EXPECT_EQ(read("Dockerfile"), "FROM nginx:1.27\n");
  EXPECT_EQ(read("docker-compose.yml"), "image: nginx:1.25\n");
}

} // namespace
} // namespace bramix::plugins
