#pragma once

#include "platform/error.hpp"

#include <string>
#include <string_view>

namespace bramix::plugins::pypi {

// Whether `cp` is a Unicode White_Space code point.
bool is_unicode_space(char32_t cp);

// `text` without Unicode white space at either end (malformed bytes count as non-space).
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);

// Whether `text` is well-formed UTF-8.
bool is_utf8(std::string_view text);

// The first position of one of the requirement operator characters "<>=!~", or npos.
std::size_t find_operator(std::string_view text);

} // namespace bramix::plugins::pypi
