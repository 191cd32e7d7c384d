// Every input a fuzzer once found, fed again to the entry function it was found with, under the
// normal build: a fault fixed stays fixed.

#include "entries.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace bramix::fuzz {
namespace {

namespace fs = std::filesystem;

const fs::path REGRESSIONS = fs::path(BRAMIX_SOURCE_DIR) / "tests/fuzz-regressions";
const fs::path SEEDS = fs::path(BRAMIX_SOURCE_DIR) / "fuzz/seeds";

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

void PrintTo(const Entry& entry, std::ostream* os) {
  *os << entry.name;
}

namespace {

class Replay : public ::testing::TestWithParam<Entry> {};

// Feeds every file of `dir` to `entry`; a folder that is missing holds no inputs.
void replay_folder(const Entry& entry, const fs::path& dir) {
  if (!fs::is_directory(dir))
    return;
  for (const auto& file : fs::directory_iterator(dir)) {
    try {
      entry.run(read_bytes(file.path()));
    } catch (const Violation& violation) {
      ADD_FAILURE() << file.path() << ": " << violation.what();
    }
  }
}

TEST_P(Replay, RecordedInputsKeepTheirPromises) {
  replay_folder(GetParam(), REGRESSIONS / GetParam().name);
}

// The fuzzers' starting inputs are ordinary manifests and answers: every promise holds for them.
TEST_P(Replay, SeedInputsKeepTheirPromises) {
  replay_folder(GetParam(), SEEDS / GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Entries, Replay, ::testing::ValuesIn(entries().begin(), entries().end()),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// A folder of inputs that names no entry would never be replayed.
TEST(Replay, EveryFolderNamesAnEntry) {
  for (const auto& root : {REGRESSIONS, SEEDS})
    for (const auto& folder : fs::directory_iterator(root)) {
      if (!folder.is_directory())
        continue;
      auto name = folder.path().filename().string();
      bool known = std::any_of(entries().begin(), entries().end(),
                               [&](const Entry& e) { return name == e.name; });
      EXPECT_TRUE(known) << folder.path();
    }
}

} // namespace
} // namespace bramix::fuzz
