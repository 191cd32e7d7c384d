/*
 * Tests the fs_util file helpers on real files, each test in a fresh temporary directory.
 * write_file_atomic must replace content while keeping the mode, write through a symlink to its
 * target, and refuse a directory. When it fails, it must leave the original unchanged and no
 * temporary file behind. read_file, read_utf8_file and read_regular_file must read only regular
 * files, following symlinks, up to MAX_FILE_SIZE. System errors are reported as "<text> (os error
 * N)".
 */
#include "platform/fs.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace bramix {
namespace {

namespace fs = std::filesystem;

// mkdtemp replaces the XXXXXX in place to make a unique directory under /tmp. The destructor
// removes it with all its contents, also after a failed ASSERT has left the test early.
struct TempDir {
  fs::path path;
  TempDir() {
    char tmpl[] = "/tmp/bramix-fs-XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() { fs::remove_all(path); }
};

TEST(AtomicWrite, ReplacesContentKeepsModeAndLeavesNoTemporary) {
  TempDir dir;
  auto file = dir.path / "package.json";
  std::ofstream(file) << "old";
  ::chmod(file.c_str(), 0640);
  ASSERT_TRUE(fs_util::write_file_atomic(file, "new text\n"));
  EXPECT_EQ(*fs_util::read_file(file), "new text\n");
  struct stat st {};
  ::stat(file.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // Exactly one entry in the directory means no temporary file was left beside the target.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
}

TEST(AtomicWrite, WritesThroughSymlinkToItsTarget) {
  TempDir dir;
  auto real = dir.path / "real.toml";
  std::ofstream(real) << "a";
  fs::create_symlink(real, dir.path / "link.toml");
  ASSERT_TRUE(fs_util::write_file_atomic(dir.path / "link.toml", "b"));
  // The link itself survives, so the write replaced the link's target rather than the link.
  EXPECT_TRUE(fs::is_symlink(dir.path / "link.toml"));
  EXPECT_EQ(*fs_util::read_file(real), "b");
}

// Each failure leaves the directory as it was: the original kept, no temporary file. A read-only
// directory stops only a user other than root; a name longer than the file system takes stops
// anyone, so the test asserts something when run as root too.
TEST(AtomicWrite, FailureLeavesOriginalUntouched) {
  TempDir dir;
  auto sub = dir.path / "ro";
  fs::create_directory(sub);
  std::ofstream(sub / "f") << "keep";
  struct Case {
    const char* name;
    fs::path target;
    bool read_only;
    std::string error;
  };
  std::vector<Case> cases = {
      {"name longer than NAME_MAX", sub / std::string(256, 'f'), false,
       "File name too long (os error 36)"},
      {"below a file", sub / "f" / "g", false, "Not a directory (os error 20)"},
  };
  if (::geteuid() != 0)
    cases.push_back({"read-only directory", sub / "f", true, "Permission denied (os error 13)"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.read_only)
      ::chmod(sub.c_str(), 0555);
    auto result = fs_util::write_file_atomic(c.target, "lost");
    ::chmod(sub.c_str(), 0755);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), c.error);
    EXPECT_EQ(*fs_util::read_file(sub / "f"), "keep");
    // The single entry in the sub directory is the original "f"; the failed write added nothing.
    EXPECT_EQ(std::distance(fs::directory_iterator(sub), fs::directory_iterator()), 1);
  }
}

TEST(AtomicWrite, RefusesToReplaceADirectory) {
  TempDir dir;
  // A directory that has content, under the name of the file to write. It must still exist,
  // content included, after the refused write.
  fs::create_directories(dir.path / "Cargo.toml" / "inner");
  EXPECT_FALSE(fs_util::write_file_atomic(dir.path / "Cargo.toml", "x"));
  EXPECT_TRUE(fs::is_directory(dir.path / "Cargo.toml" / "inner"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
}

TEST(ReadFile, ReportsMissingFileAndDirectory) {
  TempDir dir;
  auto missing = fs_util::read_file(dir.path / "nope");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "No such file or directory (os error 2)");
  // A directory is refused as well. Its message is checked in
  // RefusesWhatIsNoRegularFileOrTooLarge.
  EXPECT_FALSE(fs_util::read_file(dir.path));
}

// Only regular files are read: a pipe would block the walk or the config load forever.
TEST(ReadRegularFile, ReadsOnlyRegularFiles) {
  TempDir dir;
  std::ofstream(dir.path / "config") << "[core]\n";
  fs::create_symlink(dir.path / "config", dir.path / "link");
  ASSERT_EQ(::mkfifo((dir.path / "pipe").c_str(), 0600), 0);
  EXPECT_EQ(fs_util::read_regular_file(dir.path / "config"), "[core]\n");
  EXPECT_EQ(fs_util::read_regular_file(dir.path / "link"), "[core]\n");
  // read_regular_file gives no error text. A pipe, a directory and a missing file all come back as
  // nullopt.
  EXPECT_EQ(fs_util::read_regular_file(dir.path / "pipe"), std::nullopt);
  EXPECT_EQ(fs_util::read_regular_file(dir.path), std::nullopt);
  EXPECT_EQ(fs_util::read_regular_file(dir.path / "nope"), std::nullopt);
}

// Only a regular file is read, and only up to the size limit: a pipe would block in `open`, a
// device or a huge file would never end or fill the memory.
TEST(ReadFile, RefusesWhatIsNoRegularFileOrTooLarge) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir.path / "pipe").c_str(), 0600), 0);
  fs::create_symlink(dir.path / "pipe", dir.path / "to-pipe");
  // A device reached through a symlink: the link is followed, and the target is still refused by
  // its type.
  fs::create_symlink("/dev/zero", dir.path / "zero");
  std::ofstream(dir.path / "limit");
  // Sparse files of exactly the limit and one byte over it. The limit itself is read in full; one
  // byte more is refused.
  fs::resize_file(dir.path / "limit", fs_util::MAX_FILE_SIZE);
  std::ofstream(dir.path / "huge");
  fs::resize_file(dir.path / "huge", fs_util::MAX_FILE_SIZE + 1);
  struct Case {
    fs::path path;
    std::string error;
  } cases[] = {
      {dir.path / "pipe", (dir.path / "pipe").string() + " is not a regular file"},
      {dir.path / "to-pipe", (dir.path / "to-pipe").string() + " is not a regular file"},
      {dir.path / "zero", (dir.path / "zero").string() + " is not a regular file"},
      {dir.path / "huge", (dir.path / "huge").string() + " is larger than 64 MiB"},
      {dir.path, "Is a directory (os error 21)"},
  };
  for (const auto& c : cases) {
    auto read = fs_util::read_file(c.path);
    ASSERT_FALSE(read) << c.path;
    EXPECT_EQ(read.error().message(), c.error);
    EXPECT_FALSE(fs_util::read_utf8_file(c.path)) << c.path;
    EXPECT_EQ(fs_util::read_regular_file(c.path), std::nullopt) << c.path;
  }
  auto at_limit = fs_util::read_file(dir.path / "limit");
  ASSERT_TRUE(at_limit);
  EXPECT_EQ(at_limit->size(), fs_util::MAX_FILE_SIZE);
}

TEST(ReadUtf8File, RejectsMalformedBytesAndKeepsSystemErrors) {
  TempDir dir;
  std::ofstream(dir.path / "good") << "caf\xc3\xa9";
  std::ofstream(dir.path / "bad") << "caf\xe9";
  EXPECT_EQ(fs_util::read_utf8_file(dir.path / "good").value_or(""), "caf\xc3\xa9");
  auto bad = fs_util::read_utf8_file(dir.path / "bad");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "stream did not contain valid UTF-8");
  // A missing file keeps its system error, while malformed content gets its own message.
  auto missing = fs_util::read_utf8_file(dir.path / "nope");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "No such file or directory (os error 2)");
}

} // namespace
} // namespace bramix
