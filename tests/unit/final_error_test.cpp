/*
 * Tests format_final_error on error chains listed outermost first. The first message follows
 * "Error:". A single cause is printed unnumbered, and two or more are numbered from 0.
 * Continuation lines of a multi-line message are indented to sit under the message text.
 */
#include "main/final_error.hpp"

#include <gtest/gtest.h>

namespace bramix {
namespace {

// Builds the Error from the innermost message, then wraps it with each earlier message in reverse.
// For example, {"a","b","c"} gives an error whose outermost context is "a" and whose root is "c".
// The vector must not be empty.
Error chain(std::vector<std::string> messages) {
  Error e(messages.back());
  for (auto it = messages.rbegin() + 1; it != messages.rend(); ++it)
    e.context(*it);
  return e;
}

TEST(FinalError, FormatsCausesByCount) {
  struct Case {
    std::vector<std::string> chain;
    std::string expected;
  } cases[] = {
      {{"request failed"}, "Error: request failed\n"},
      {{"failed to read ./Cargo.toml", "No such file or directory (os error 2)"},
       "Error: failed to read ./Cargo.toml\n\nCaused by:\n    No such file or directory (os error "
       "2)\n"},
      {{"failed to build HTTP client", "invalid GITHUB_TOKEN header value",
        "failed to parse header value"},
       "Error: failed to build HTTP client\n\nCaused by:\n    0: invalid GITHUB_TOKEN header "
       "value\n    1: failed to parse header value\n"},
      {{"outer", "line one\nline two"}, "Error: outer\n\nCaused by:\n    line one\n    line two\n"},
      {{"outer", "a\nb", "c"}, "Error: outer\n\nCaused by:\n    0: a\n       b\n    1: c\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(format_final_error(chain(c.chain)), c.expected);
}

TEST(FinalError, NumbersRightAlignedInFiveColumns) {
  std::vector<std::string> messages = {"top"};
  for (int i = 0; i < 11; ++i)
    messages.push_back("m" + std::to_string(i));
  auto text = format_final_error(chain(messages));
  // With eleven causes the indices reach 10. A five-wide right-aligned field gives "9" four
  // leading spaces and "10" three.
  EXPECT_NE(text.find("\n    9: m9\n   10: m10\n"), std::string::npos) << text;
}

} // namespace
} // namespace bramix
