#pragma once

#include <cstddef>
#include <string_view>

// White space as the reference tools see it in UTF-8 text: JavaScript's and Python's regular
// expressions both count Unicode spaces (such as U+00A0) as blanks, each with a few of its own.
namespace bramix::versioning::blank {

enum class Set {
  JavaScript, // ASCII blanks, Unicode spaces, U+FEFF
  Python,     // ASCII blanks, U+001C..U+001F, U+0085, Unicode spaces
};

// Byte length of the blank that starts at `s[i]`; 0 when there is none there.
std::size_t at(std::string_view s, std::size_t i, Set set);

// Byte length of the blank that ends just before `s[end]`; 0 when there is none there.
std::size_t before(std::string_view s, std::size_t end, Set set);

// `s` without its leading and trailing blanks.
std::string_view trim(std::string_view s, Set set);

} // namespace bramix::versioning::blank
