/*
 * Tests http::Body, the buffer that collects a response body from appended chunks. The bytes can
 * take several paths: a small buffer, pieces, a block from the shared kept memory of KEPT_MEMORY
 * bytes, or growth in place. Whichever path they take, flat() must return them contiguous, with at
 * least BODY_PADDING zero bytes readable after the end. take_block reserves room for a declared
 * length and succeeds only on an empty body. It also needs room in the kept memory, unless its
 * second argument lets it take fresh pages.
 */
#include "http/body.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace bramix::http {
namespace {

// The padding after the end is zeroed and readable.
void expect_padded(const Body& body) {
  // This runs even on an empty body, so zero bytes must still give a non-null pointer with
  // readable padding.
  Body::Flat flat = body.flat();
  ASSERT_NE(flat.data, nullptr);
  ASSERT_EQ(flat.size, body.size());
  ASSERT_GE(flat.padded_size, body.size() + Body::BODY_PADDING);
  for (std::size_t i = 0; i < Body::BODY_PADDING; ++i)
    ASSERT_EQ(flat.data[body.size() + i], '\0') << "padding byte " << i;
}

// The letters depend on the absolute offset, because callers pass the byte count appended so far
// as seed. A chunk that is moved, dropped or repeated therefore changes the content. For example,
// pattern(3, 0) is "aho": the offsets 0, 7 and 14 map to a, h and o.
std::string pattern(std::size_t length, std::size_t seed) {
  std::string out(length, '\0');
  for (std::size_t i = 0; i < length; ++i)
    out[i] = static_cast<char>('a' + (i * 7 + seed) % 26);
  return out;
}

TEST(Body, AppendsKeepEveryByteAndThePadding) {
  struct Case {
    const char* what;
    std::size_t reserve;
    std::vector<std::size_t> chunks;
  };
  // Sizes sit around the storage switches. They use 16384-byte chunks, 200 chunks to pass the size
  // kept in pieces, and declared lengths both above and below what arrives. Some deliveries end
  // one byte short of, or just past, a power of two.
  std::vector<Case> cases = {
      {"empty", 0, {}},
      {"small, no length known", 0, {5, 16384, 3}},
      {"declared length", 70000, {16384, 16384, 16384, 16384, 4416}},
      {"past the size kept in pieces, no length known", 0, std::vector<std::size_t>(200, 16384)},
      {"declared length past the size kept in pieces", 3 << 20,
       std::vector<std::size_t>(192, 16384)},
      {"more than declared", 1000, std::vector<std::size_t>(100, 16384)},
      {"less than declared", 8 << 20, {100}},
      {"deliveries across piece ends", 2 << 20, {100000, 300000, 262144, 1, 524287, 900000}},
      {"past the size kept in pieces and grown in place, no length known", 0,
       std::vector<std::size_t>(40, 1 << 20)},
      {"one delivery past the size kept in pieces", 0, {20 << 20, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Body body;
    expect_padded(body);
    // A reserve of 0 is used for the "no length known" cases. A reserve smaller or larger than
    // what follows must not change the bytes.
    ASSERT_TRUE(body.reserve(c.reserve));
    std::string expected;
    for (std::size_t n : c.chunks) {
      std::string chunk = pattern(n, expected.size());
      ASSERT_TRUE(body.append(chunk.data(), chunk.size()));
      expected += chunk;
      expect_padded(body);
    }
    EXPECT_EQ(body.size(), expected.size());
    EXPECT_TRUE(body.flat().view() == expected);
    EXPECT_TRUE(body.to_string() == expected);
  }
}

TEST(Body, LargeBodiesOfUnknownLengthAreWholeWhereTheyLie) {
  // Made whole in a thread's buffer, the second would take the first one's place and both would
  // be held twice.
  Body first;
  Body second;
  std::string one = pattern(40 << 20, 1);
  std::string two = pattern(20 << 20, 2);
  // Alternate 256 KiB appends make the two bodies grow at the same time; the second stops once its
  // 20 MiB are in.
  for (std::size_t at = 0; at < one.size(); at += 256 << 10) {
    ASSERT_TRUE(first.append(one.data() + at, 256 << 10));
    if (at < two.size()) {
      ASSERT_TRUE(second.append(two.data() + at, 256 << 10));
    }
  }
  Body::Flat whole_one = first.flat();
  Body::Flat whole_two = second.flat();
  EXPECT_TRUE(whole_one.view() == one);
  EXPECT_TRUE(whole_two.view() == two);
  // A second flat() returns the same pointer, so the body was made whole once where it lies, not
  // copied again.
  EXPECT_EQ(first.flat().data, whole_one.data);
  expect_padded(first);
  expect_padded(second);
}

TEST(Body, ReusedPagesShowNothingOfTheEarlierBody) {
  for (int round = 0; round < 3; ++round) {
    {
      Body big;
      std::string filler(6 << 20, 'X');
      ASSERT_TRUE(big.append(filler.data(), filler.size()));
      expect_padded(big); // made whole in the thread's buffer, which the next body reuses
    }
    // This body may get the pages the big one released. Its padding and content must show none of
    // the 'X' filler.
    Body next;
    ASSERT_TRUE(next.reserve(2 << 20));
    EXPECT_EQ(next.size(), 0U);
    expect_padded(next);
    ASSERT_TRUE(next.append("{}", 2));
    EXPECT_EQ(next.flat().view(), "{}");
    expect_padded(next);
  }
}

TEST(Body, BlocksOfKnownLengthAndTheirWayOut) {
  struct Case {
    const char* what;
    std::size_t declared;
    std::size_t received;
  };
  const Case cases[] = {
      {"small: its own buffer", 1000, 1000},
      {"large: a block of kept memory", 3 << 20, 3 << 20},
      {"more than declared: moves to pieces", 2 << 20, (5 << 20) + 17},
      {"less than declared", 4 << 20, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Body body;
    ASSERT_TRUE(body.take_block(c.declared, false));
    expect_padded(body);
    std::string expected = pattern(c.received, 3);
    // Delivered in 100000-byte chunks with a shorter last one. When more arrives than was
    // declared, the declared length is crossed in the middle of a chunk.
    for (std::size_t at = 0; at < expected.size(); at += 100000)
      ASSERT_TRUE(
          body.append(expected.data() + at, std::min<std::size_t>(100000, expected.size() - at)));
    expect_padded(body);
    EXPECT_TRUE(body.flat().view() == expected);
    EXPECT_FALSE(body.take_block(10, false)) << "only an empty body takes a block";
  }
}

TEST(Body, ABlockWaitsForRoomUnlessNothingElseIsHeld) {
  Body holder;
  // The holder takes all but 1 MiB of the kept memory, so a 4 MiB block cannot fit beside it.
  ASSERT_TRUE(holder.take_block(Body::KEPT_MEMORY - (1 << 20), false));
  Body waiting;
  EXPECT_FALSE(waiting.take_block(4 << 20, false));
  EXPECT_TRUE(waiting.take_block(4 << 20, true)) << "alone, it takes fresh pages";
  std::string text = pattern(4 << 20, 5);
  ASSERT_TRUE(waiting.append(text.data(), text.size()));
  EXPECT_TRUE(waiting.flat().view() == text);
  std::string more = pattern(20 << 20, 6);
  ASSERT_TRUE(waiting.append(more.data(), more.size())) << "more than declared grows in place";
  EXPECT_TRUE(waiting.flat().view() == text + more);
  expect_padded(waiting);
  // Assigning an empty body releases the holder's block back to the kept memory.
  holder = Body();
  Body next;
  EXPECT_TRUE(next.take_block(Body::KEPT_MEMORY - (1 << 20), false))
      << "the kept memory is free again";
}

TEST(Body, MovesHandOverTheBytes) {
  Body first;
  std::string text = pattern(2 << 20, 1);
  ASSERT_TRUE(first.append(text.data(), text.size()));
  Body second(std::move(first));
  // The moved-from body is left empty.
  EXPECT_TRUE(first.empty());
  EXPECT_TRUE(second.flat().view() == text);
  Body third;
  ASSERT_TRUE(third.append("x", 1));
  // Move assignment onto a non-empty body replaces its one byte with the moved bytes.
  third = std::move(second);
  EXPECT_TRUE(third.flat().view() == text);
  expect_padded(third);
  EXPECT_EQ(third.to_string(), text);
}

} // namespace
} // namespace bramix::http
