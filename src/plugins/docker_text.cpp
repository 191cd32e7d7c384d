/*
 * UTF-8 text helpers built on one decoder, decode_front, which reads a single code point and its
 * byte length. Trimming and whitespace splitting use it to recognise Unicode white space beyond
 * ASCII. Validation and lossy conversion walk a string one code point at a time. The line helpers
 * split on "\n" and rejoin with "\n". Two file-system helpers sit alongside: an error message
 * built from a std::error_code and a component-wise path sort.
 */
#include "plugins/docker_text.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace bramix::plugins::text {

namespace {

// One past the largest Unicode code point, so it can never be a decoded value.
constexpr char32_t INVALID = 0x110000;

// Decodes the code point that starts `s`; sets `len` to its byte length, or returns INVALID and
// len 1 for a byte that does not start a valid sequence.
char32_t decode_front(std::string_view s, std::size_t& len) {
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  len = 1;
  unsigned char c0 = b(0);
  if (c0 < 0x80)
    return c0;
  std::size_t n = 0;
  char32_t cp = 0;
  if ((c0 & 0xE0) == 0xC0) {
    n = 2;
    cp = c0 & 0x1Fu;
  } else if ((c0 & 0xF0) == 0xE0) {
    n = 3;
    cp = c0 & 0x0Fu;
  } else if ((c0 & 0xF8) == 0xF0) {
    n = 4;
    cp = c0 & 0x07u;
  } else {
    return INVALID;
  }
  // A sequence cut off by the end of the string is invalid rather than read past the end.
  if (s.size() < n)
    return INVALID;
  for (std::size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xC0) != 0x80)
      return INVALID;
    cp = (cp << 6) | (b(i) & 0x3Fu);
  }
  // The smallest value each byte count may encode, indexed by that count. The two bytes C0 80
  // decode to 0, below 0x80, and are refused as an overlong form. Surrogates and values above
  // 0x10FFFF are refused too.
  static constexpr char32_t MIN[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < MIN[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
    return INVALID;
  len = n;
  return cp;
}

// Byte length of the white-space code point that ends `s`, or 0.
std::size_t trailing_space_length(std::string_view s) {
  // A code point is at most four bytes: find where the last one starts.
  for (std::size_t n = 1; n <= 4 && n <= s.size(); ++n) {
    auto start = s.size() - n;
    auto c = static_cast<unsigned char>(s[start]);
    // A continuation byte cannot start a code point, so the search steps one byte further back.
    if ((c & 0xC0) == 0x80)
      continue;
    std::size_t len = 0;
    char32_t cp = decode_front(s.substr(start), len);
    // The lead byte found must decode to exactly the n bytes that remain. Otherwise the tail is a
    // broken sequence and nothing is trimmed.
    return (len == n && is_unicode_space(cp)) ? n : 0;
  }
  return 0;
}

} // namespace

bool is_unicode_space(char32_t c) {
  switch (c) {
  case 0x09:
  case 0x0A:
  case 0x0B:
  case 0x0C:
  case 0x0D:
  case 0x20:
  case 0x85:
  case 0xA0:
  case 0x1680:
  case 0x2028:
  case 0x2029:
  case 0x202F:
  case 0x205F:
  case 0x3000:
    return true;
  default:
    // Besides the listed values, the run of space characters from U+2000 to U+200A counts.
    return c >= 0x2000 && c <= 0x200A;
  }
}

std::size_t leading_space_length(std::string_view s) {
  if (s.empty())
    return 0;
  std::size_t len = 0;
  char32_t cp = decode_front(s, len);
  // An invalid byte decodes to INVALID, which is not a space, so invalid text is never trimmed.
  return is_unicode_space(cp) ? len : 0;
}

std::string_view trim_start(std::string_view s) {
  while (auto n = leading_space_length(s))
    s.remove_prefix(n);
  return s;
}

std::string_view trim_end(std::string_view s) {
  while (auto n = trailing_space_length(s))
    s.remove_suffix(n);
  return s;
}

std::string_view trim(std::string_view s) {
  return trim_end(trim_start(s));
}

std::vector<std::string_view> split_whitespace(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < s.size()) {
    if (auto n = leading_space_length(s.substr(i))) {
      i += n;
      continue;
    }
    std::size_t start = i;
    // A word ends at the first space code point. An invalid byte advances by its length of one, so
    // the loop always moves forward.
    while (i < s.size() && leading_space_length(s.substr(i)) == 0) {
      std::size_t len = 0;
      decode_front(s.substr(i), len);
      i += len;
    }
    out.push_back(s.substr(start, i - start));
  }
  return out;
}

std::vector<std::string_view> split_lines(std::string_view s) {
  std::vector<std::string_view> out;
  while (!s.empty()) {
    auto nl = s.find('\n');
    if (nl == std::string_view::npos) {
      out.push_back(s);
      break;
    }
    auto line = s.substr(0, nl);
    // A CR before the LF is dropped, so CRLF files give the same lines. A trailing newline adds no
    // empty last line, so "a\n" gives one line.
    if (!line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    out.push_back(line);
    s.remove_prefix(nl + 1);
  }
  return out;
}

std::string join_lines(const std::vector<std::string>& lines, std::string_view original) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0)
      out += '\n';
    out += lines[i];
  }
  // Restores the final newline that split_lines dropped. CR line ends are not restored, so CRLF
  // input comes back with LF.
  if (!original.empty() && original.back() == '\n')
    out += '\n';
  return out;
}

bool is_valid_utf8(std::string_view s) {
  while (!s.empty()) {
    std::size_t len = 0;
    char32_t cp = decode_front(s, len);
    if (cp == INVALID)
      return false;
    s.remove_prefix(len);
  }
  return true;
}

std::string utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    std::size_t len = 0;
    // Each invalid byte is replaced on its own, since decode_front reports a length of 1 for it.
    if (decode_front(s, len) == INVALID)
      out += "\xEF\xBF\xBD";
    else
      out += s.substr(0, len);
    s.remove_prefix(len);
  }
  return out;
}

Error fs_error(const std::error_code& ec) {
  return Error(fmt::format("{} (os error {})", ec.message(), ec.value()));
}

void sort_paths(std::vector<std::filesystem::path>& paths) {
  auto less = [](const std::filesystem::path& a, const std::filesystem::path& b) {
    auto ia = a.begin();
    auto ib = b.begin();
    for (; ia != a.end() && ib != b.end(); ++ia, ++ib) {
      // std::string comparison orders bytes as unsigned char.
      int c = ia->native().compare(ib->native());
      if (c != 0)
        return c < 0;
    }
    // When all shared components are equal, the shorter path sorts first, so "a" comes before
    // "a/b" and before "a.b".
    return ia == a.end() && ib != b.end();
  };
  // stable_sort keeps equal paths in their input order.
  std::stable_sort(paths.begin(), paths.end(), less);
}

} // namespace bramix::plugins::text
