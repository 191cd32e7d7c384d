/*
 * Checks Arena's first-fit allocator. take(n, length) returns the first free run of at least n
 * bytes and reports its real length, or returns nullptr. give hands a run back, and neighbouring
 * free runs join once both are back.
 */
#include "platform/memory/arena.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace bramix::memory {
namespace {

constexpr std::size_t MB = std::size_t{1} << 20;

TEST(Arena, HandsOutFirstFitAndJoinsWhatComesBack) {
  Arena arena(8 * MB);
  std::size_t a_length = 0, b_length = 0, c_length = 0, length = 0;
  char* a = arena.take(3 * MB, a_length);
  char* b = arena.take(2 * MB + 1, b_length);
  char* c = arena.take(2 * MB, c_length);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(c, nullptr);
  EXPECT_GE(b_length, 2 * MB + 1);
  std::memset(a, 'a', a_length);
  std::memset(b, 'b', b_length);
  std::memset(c, 'c', c_length);
  EXPECT_EQ(arena.take(2 * MB, length), nullptr) << "less than that is left";

  arena.give(b, b_length);
  // b's run and the space left after c are not neighbours, since c lies between them. No 3 MB run
  // exists until a, which sits next to b, comes back.
  EXPECT_EQ(arena.take(3 * MB, length), nullptr) << "the free runs are not joined yet";
  arena.give(a, a_length);
  char* joined = arena.take(5 * MB, length);
  EXPECT_EQ(joined, a) << "a and b, given back, are one run";
  EXPECT_EQ(c[0], 'c');
  EXPECT_EQ(c[c_length - 1], 'c');

  arena.give(joined, length);
  arena.give(c, c_length);
  EXPECT_EQ(arena.take(8 * MB, length), a) << "everything given back is the whole arena again";
  EXPECT_EQ(arena.take(1, length), nullptr);
  EXPECT_EQ(Arena(MB).take(4 * MB, length), nullptr) << "more than it holds";
}

} // namespace
} // namespace bramix::memory
