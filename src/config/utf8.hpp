#pragma once

#include <string>
#include <string_view>

namespace bramix::config {

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view text);

// `text` with each maximal ill-formed subpart (a lead byte and the continuation bytes that could
// still have completed it) replaced by one U+FFFD, for showing paths in messages.
std::string lossy_utf8(std::string_view text);

} // namespace bramix::config
