#include "config/utf8.hpp"

#include <cstddef>

namespace bramix::config {

namespace {

// Length of the well-formed sequence starting at `pos`, or 0 when the bytes there are ill-formed;
// then `*prefix` (when given) is the length of the ill-formed part, its maximal subpart: the lead
// byte and the continuation bytes that could still have begun a sequence, at least one byte.
std::size_t sequence_length(std::string_view text, std::size_t pos, std::size_t* prefix = nullptr) {
  if (prefix != nullptr) {
    *prefix = 1;
  }
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) {
    return 1;
  }
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) {
      low = 0xA0; // overlong
    } else if (lead == 0xED) {
      high = 0x9F; // surrogates
    }
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) {
      low = 0x90; // overlong
    } else if (lead == 0xF4) {
      high = 0x8F; // past U+10FFFF
    }
  } else {
    return 0;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (pos + i >= text.size()) {
      return 0;
    }
    const unsigned char next = byte(pos + i);
    if (i == 1 ? (next < low || next > high) : (next & 0xC0) != 0x80) {
      return 0;
    }
    if (prefix != nullptr) {
      *prefix = i + 1;
    }
  }
  return length;
}

} // namespace

bool is_valid_utf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t length = sequence_length(text, pos);
    if (length == 0) {
      return false;
    }
    pos += length;
  }
  return true;
}

std::string lossy_utf8(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t ill_formed = 1;
    const std::size_t length = sequence_length(text, pos, &ill_formed);
    if (length == 0) {
      result += "\xEF\xBF\xBD";
      pos += ill_formed;
    } else {
      result.append(text.substr(pos, length));
      pos += length;
    }
  }
  return result;
}

} // namespace bramix::config
