#include "platform/walk/listing.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace bramix::walk {
namespace {

namespace fs = std::filesystem;

// One directory holding an entry of each kind, links to files and directories among them.
class ListingTest : public testing::Test {
protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("bramix-listing-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "folder");
    std::ofstream(dir_ / "file") << "x";
    fs::create_symlink("file", dir_ / "link-to-file");
    fs::create_symlink("folder", dir_ / "link-to-folder");
    fs::create_symlink("missing", dir_ / "broken-link");
    ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
};

// A read listing answers as the file system does, following links, and so does one that was not
// read (which asks the file system for every name).
TEST_F(ListingTest, TypesFollowLinksWhetherReadOrNot) {
  const std::pair<const char*, EntryType> cases[] = {
      {"file", EntryType::regular},         {"folder", EntryType::directory},
      {"link-to-file", EntryType::regular}, {"link-to-folder", EntryType::directory},
      {"broken-link", EntryType::absent},   {"fifo", EntryType::other},
      {"not-there", EntryType::absent},
  };
  Listing read = Listing::read(dir_);
  ASSERT_TRUE(read.complete());
  EXPECT_EQ(read.names().size(), 6u); // "." and ".." are left out
  Listing unread;
  for (const auto& [name, type] : cases) {
    EXPECT_EQ(read.type(dir_, name), type) << name;
    EXPECT_EQ(unread.type(dir_, name), type) << name;
    EXPECT_EQ(read.may_hold(name), type != EntryType::absent || std::string(name) == "broken-link")
        << name;
    EXPECT_TRUE(unread.may_hold(name)) << name;
  }
}

TEST_F(ListingTest, ADirectoryThatCannotBeOpenedIsIncomplete) {
  Listing missing = Listing::read(dir_ / "not-there");
  EXPECT_FALSE(missing.complete());
  EXPECT_TRUE(missing.names().empty());
  Listing file = Listing::read(dir_ / "file");
  EXPECT_FALSE(file.complete());
}

} // namespace
} // namespace bramix::walk
