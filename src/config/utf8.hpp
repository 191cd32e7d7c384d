#pragma once

#include <string>
#include <string_view>

namespace bramix::config {

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view text);

// `text` with every ill-formed sequence replaced by U+FFFD, for showing paths in messages.
std::string lossy_utf8(std::string_view text);

} // namespace bramix::config
