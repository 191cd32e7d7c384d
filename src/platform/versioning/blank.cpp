/*
 * Measures and strips Unicode white space in UTF-8 text, for the JavaScript or Python blank set.
 * `at` decodes one sequence at a position and tests its code point. `before` walks back to a lead
 * byte and reuses `at`. `trim` applies both from each end until neither matches.
 */
#include "platform/versioning/blank.hpp"

namespace bramix::versioning::blank {

namespace {

unsigned char byte(std::string_view s, std::size_t i) {
  return static_cast<unsigned char>(s[i]);
}

bool continuation(std::string_view s, std::size_t i) {
  return i < s.size() && (byte(s, i) & 0xC0) == 0x80;
}

// The code point of the well-formed UTF-8 sequence at `s[i]` and its length; length 0 when the
// bytes there are no such sequence.
std::size_t decode(std::string_view s, std::size_t i, char32_t& cp) {
  unsigned char b = byte(s, i);
  // The lead byte's high bits give the length; a stray continuation byte or 0xF8 and up gives 0.
  std::size_t n = b < 0x80           ? 1
                  : (b >> 5) == 0x6  ? 2
                  : (b >> 4) == 0xE  ? 3
                  : (b >> 3) == 0x1E ? 4
                                     : 0;
  if (n == 0)
    return 0;
  cp = n == 1 ? b : n == 2 ? (b & 0x1Fu) : n == 3 ? (b & 0x0Fu) : (b & 0x07u);
  for (std::size_t k = 1; k < n; ++k) {
    if (!continuation(s, i + k))
      return 0;
    cp = (cp << 6) | (byte(s, i + k) & 0x3Fu);
  }
  return n;
}

bool is_blank(char32_t c, Set set) {
  if ((c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0 || c == 0x1680 ||
      (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
      c == 0x3000)
    return true;
  // Both sets share the blanks above; JavaScript adds only U+FEFF.
  if (set == Set::JavaScript)
    return c == 0xFEFF;
  return (c >= 0x1C && c <= 0x1F) || c == 0x85;
}

} // namespace

std::size_t at(std::string_view s, std::size_t i, Set set) {
  if (i >= s.size())
    return 0;
  char32_t cp = 0;
  std::size_t n = decode(s, i, cp);
  return n > 0 && is_blank(cp, set) ? n : 0;
}

std::size_t before(std::string_view s, std::size_t end, Set set) {
  // For U+00A0 (C2 A0) with end 2, n=1 finds continuation A0, n=2 finds lead C2, and `at` returns
  // 2.
  for (std::size_t n = 1; n <= 4 && n <= end; ++n)
    if (!continuation(s, end - n))
      return at(s, end - n, set) == n ? n : 0;
  return 0;
}

std::string_view trim(std::string_view s, Set set) {
  while (std::size_t n = at(s, 0, set))
    s.remove_prefix(n);
  while (std::size_t n = before(s, s.size(), set))
    s.remove_suffix(n);
  return s;
}

} // namespace bramix::versioning::blank
