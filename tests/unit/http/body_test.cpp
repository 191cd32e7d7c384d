#include "http/body.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bramix::http {
namespace {

// The padding after the end is zeroed and readable.
void expect_padded(const Body& body) {
  ASSERT_GE(body.padded_size(), body.size() + Body::BODY_PADDING);
  for (std::size_t i = 0; i < Body::BODY_PADDING; ++i)
    ASSERT_EQ(body.data()[body.size() + i], '\0') << "padding byte " << i;
}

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
  std::vector<Case> cases = {
      {"empty", 0, {}},
      {"small, no length known", 0, {5, 16384, 3}},
      {"declared length", 70000, {16384, 16384, 16384, 16384, 4416}},
      {"past the page-backed size, no length known", 0, std::vector<std::size_t>(200, 16384)},
      {"declared length past the page-backed size", 3 << 20, std::vector<std::size_t>(192, 16384)},
      {"more than declared", 1000, std::vector<std::size_t>(100, 16384)},
      {"less than declared", 8 << 20, {100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Body body;
    expect_padded(body);
    ASSERT_TRUE(body.reserve(c.reserve));
    std::string expected;
    for (std::size_t n : c.chunks) {
      std::string chunk = pattern(n, expected.size());
      ASSERT_TRUE(body.append(chunk.data(), chunk.size()));
      expected += chunk;
      expect_padded(body);
    }
    EXPECT_EQ(body.size(), expected.size());
    EXPECT_TRUE(body.view() == expected);
  }
}

TEST(Body, ReusedPagesShowNothingOfTheEarlierBody) {
  for (int round = 0; round < 3; ++round) {
    {
      Body big;
      std::string filler(6 << 20, 'X');
      ASSERT_TRUE(big.append(filler.data(), filler.size()));
    }
    Body next;
    ASSERT_TRUE(next.reserve(2 << 20));
    EXPECT_EQ(next.size(), 0U);
    expect_padded(next);
    ASSERT_TRUE(next.append("{}", 2));
    EXPECT_EQ(next.view(), "{}");
    expect_padded(next);
  }
}

TEST(Body, MovesHandOverTheBytes) {
  Body first;
  std::string text = pattern(2 << 20, 1);
  ASSERT_TRUE(first.append(text.data(), text.size()));
  Body second(std::move(first));
  EXPECT_TRUE(first.empty());
  EXPECT_TRUE(second.view() == text);
  Body third;
  ASSERT_TRUE(third.append("x", 1));
  third = std::move(second);
  EXPECT_TRUE(third.view() == text);
  expect_padded(third);
  EXPECT_EQ(third.to_string(), text);
}

} // namespace
} // namespace bramix::http
