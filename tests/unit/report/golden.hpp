/*
 * Golden-file check used by the report tests: it either compares text with a stored file or, on
 * request, rewrites that file.
 */
#pragma once

// Golden-file comparison: BRAMIX_UPDATE_GOLDEN=1 writes the actual text instead of comparing.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace bramix::report::test {

inline void compare_with_golden(const std::filesystem::path& path, const std::string& actual) {
  // Only the variable's presence is tested, so any value, even 0, writes instead of comparing.
  if (std::getenv("BRAMIX_UPDATE_GOLDEN")) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << actual;
    return;
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << "missing golden file " << path;
  // Reading in binary keeps line endings byte for byte, matching the binary write above.
  std::string expected{std::istreambuf_iterator<char>(in), {}};
  EXPECT_EQ(actual, expected) << path;
}

} // namespace bramix::report::test
