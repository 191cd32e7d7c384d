/*
 * Works on UTF-8 as raw bytes, with `sequence_length` as the one validator: it checks a lead byte
 * and its continuation bytes against ranges narrowed to exclude overlong forms, surrogates and
 * values past U+10FFFF. The validity check and both lossy conversions walk the text one sequence
 * at a time with it. The white-space helpers decode one code point at a time with `code_point` and
 * test it with `is_unicode_space`, so ill-formed bytes read as non-space. Line splitting and
 * joining, ASCII trimming and control escaping work byte by byte and never change their input;
 * they return views into it or new strings.
 */
#include "platform/text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace bramix::text {

namespace {

constexpr const char* REPLACEMENT = "\xEF\xBF\xBD";

unsigned char byte_at(std::string_view text, std::size_t i) {
  return static_cast<unsigned char>(text[i]);
}

// Length of the well-formed sequence starting at `pos`, or 0 when the bytes there are ill-formed;
// then `*prefix` (when given) is the length of the ill-formed part, its maximal subpart: the lead
// byte and the continuation bytes that could still have begun a sequence, at least one byte.
std::size_t sequence_length(std::string_view text, std::size_t pos, std::size_t* prefix = nullptr) {
  if (prefix != nullptr)
    *prefix = 1;
  const unsigned char lead = byte_at(text, pos);
  // ASCII: one byte, always well-formed.
  if (lead < 0x80)
    return 1;
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  // Leads C0, C1 and F5 and above, and stray continuation bytes, match no branch and fall to the
  // ill-formed return below.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // Only the second byte is narrowed: after E0 it must be A0..BF, after ED 80..9F, after F0
    // 90..BF and after F4 80..8F; later bytes only need to be continuation bytes.
    if (lead == 0xE0)
      low = 0xA0; // overlong
    else if (lead == 0xED)
      high = 0x9F; // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0)
      low = 0x90; // overlong
    else if (lead == 0xF4)
      high = 0x8F; // past U+10FFFF
  } else {
    return 0;
  }
  // Example: E2 82 41. E2 asks for three bytes. 82 fits the second-byte range, so `*prefix`
  // becomes 2. 41 is no continuation byte, so the result is 0 with a two-byte ill-formed part.
  for (std::size_t i = 1; i < length; ++i) {
    // A sequence cut off by the end of the text is ill-formed; `*prefix` counts the bytes that
    // were still valid.
    if (pos + i >= text.size())
      return 0;
    const unsigned char next = byte_at(text, pos + i);
    if (i == 1 ? (next < low || next > high) : (next & 0xC0) != 0x80)
      return 0;
    if (prefix != nullptr)
      *prefix = i + 1;
  }
  return length;
}

// The code point of the well-formed sequence of `length` bytes at `pos`.
char32_t code_point(std::string_view text, std::size_t pos, std::size_t length) {
  // Indexed by sequence length. Example C3 A9: 0xC3 & 0x1F = 3, then (3 << 6) | (0xA9 & 0x3F) =
  // 0xE9.
  static constexpr unsigned char LEAD_MASK[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  char32_t cp = byte_at(text, pos) & LEAD_MASK[length];
  for (std::size_t i = 1; i < length; ++i)
    cp = (cp << 6) | (byte_at(text, pos + i) & 0x3Fu);
  return cp;
}

// Byte length of the white-space code point that ends `s`, or 0.
std::size_t trailing_space_length(std::string_view s) {
  // A code point is at most four bytes: find where the last one starts.
  for (std::size_t n = 1; n <= 4 && n <= s.size(); ++n) {
    const std::size_t start = s.size() - n;
    // Example: a text ending in E3 80 80 (U+3000). At n = 1 and n = 2 the loop hits continuation
    // bytes, and at n = 3 it finds the lead. The `== n` test requires the space sequence to end
    // exactly at the end of `s`. Four continuation bytes in a row give 0.
    if ((byte_at(s, start) & 0xC0) == 0x80)
      continue;
    return leading_space_length(s.substr(start)) == n ? n : 0;
  }
  return 0;
}

bool is_ascii_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The code of the control character at `i` (C0 but tab, DEL, or a C1 control as UTF-8) and its
// length in bytes; length 0 when none starts there.
std::pair<unsigned, std::size_t> control_at(std::string_view text, std::size_t i) {
  const unsigned char c = byte_at(text, i);
  // Tab is the one C0 control copied as it is; C0 controls and DEL are single bytes.
  if ((c < 0x20 && c != '\t') || c == 0x7F)
    return {c, 1};
  // C1 controls U+0080..U+009F are encoded as C2 followed by 80..9F, so the second byte equals the
  // code: C2 85 gives 0x85, shown as "\x85".
  if (c == 0xC2 && i + 1 < text.size() && byte_at(text, i + 1) >= 0x80 &&
      byte_at(text, i + 1) <= 0x9F)
    return {byte_at(text, i + 1), 2};
  return {0, 0};
}

void append_visible_control(std::string& out, unsigned code, LineBreaks breaks) {
  // Line breaks get a name only in Escaped mode; in Kept mode a carriage return reaches the hex
  // branch and shows as "\x0d".
  if (breaks == LineBreaks::Escaped && code == '\n') {
    out += "\\n";
  } else if (breaks == LineBreaks::Escaped && code == '\r') {
    out += "\\r";
  } else {
    constexpr char DIGITS[] = "0123456789abcdef";
    // Example: ESC, code 0x1b, gives "\x1b", with lower-case hex digits.
    out += "\\x";
    out += DIGITS[code >> 4];
    out += DIGITS[code & 0xF];
  }
}

} // namespace

std::size_t first_invalid_utf8(std::string_view text) {
  // Steps over whole sequences, so the offset is where a bad sequence begins: for "a" followed by
  // E2 82 it is 1.
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t length = sequence_length(text, pos);
    if (length == 0)
      return pos;
    pos += length;
  }
  return std::string_view::npos;
}

bool is_valid_utf8(std::string_view text) {
  return first_invalid_utf8(text) == std::string_view::npos;
}

std::string lossy_utf8(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t ill_formed = 1;
    const std::size_t length = sequence_length(text, pos, &ill_formed);
    if (length == 0) {
      result += REPLACEMENT;
      // The whole ill-formed part is skipped at once: E2 82 41 gives one U+FFFD then "A", while
      // `lossy_utf8_per_byte` gives two U+FFFD then "A".
      pos += ill_formed;
    } else {
      result.append(text.substr(pos, length));
      pos += length;
    }
  }
  return result;
}

std::string lossy_utf8_per_byte(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t length = sequence_length(text, pos);
    if (length == 0) {
      result += REPLACEMENT;
      // One replacement for each byte that starts no well-formed sequence, so the output has at
      // least as many U+FFFD as `lossy_utf8` gives.
      pos += 1;
    } else {
      result.append(text.substr(pos, length));
      pos += length;
    }
  }
  return result;
}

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
    // Covers the range U+2000..U+200A together with the cases listed above.
    return c >= 0x2000 && c <= 0x200A;
  }
}

std::size_t leading_space_length(std::string_view s) {
  if (s.empty())
    return 0;
  const std::size_t length = sequence_length(s, 0);
  // An ill-formed or truncated first sequence counts as non-space, so the trim helpers stop at it.
  return length != 0 && is_unicode_space(code_point(s, 0, length)) ? length : 0;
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
  // Starts first, then end; the result is the same view either way, since both ends only shrink.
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
    const std::size_t start = i;
    while (i < s.size() && leading_space_length(s.substr(i)) == 0) {
      const std::size_t length = sequence_length(s, i);
      // An ill-formed byte moves the cursor by one and stays in the current piece, so every pass
      // advances and no byte is lost from the pieces.
      i += length == 0 ? 1 : length;
    }
    out.push_back(s.substr(start, i - start));
  }
  return out;
}

std::string_view trim_ascii(std::string_view s) {
  // ASCII only: a no-break space or U+3000 at an end survives here.
  while (!s.empty() && is_ascii_blank(s.back()))
    s.remove_suffix(1);
  while (!s.empty() && is_ascii_blank(s.front()))
    s.remove_prefix(1);
  return s;
}

bool is_ascii_digits(std::string_view s) {
  // An empty string gives false, and a sign is no digit, so "-1" gives false too.
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::vector<std::string_view> split_lines(std::string_view s) {
  std::vector<std::string_view> out;
  while (!s.empty()) {
    // Examples: "a\r\nb\n" gives {"a", "b"}, "\n" gives {""} and "" gives no lines. A "\r" that is
    // not right before "\n" stays in its line.
    auto nl = s.find('\n');
    if (nl == std::string_view::npos) {
      out.push_back(s);
      break;
    }
    auto line = s.substr(0, nl);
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
  // Paired with `split_lines`: joining the lines of "a\r\nb\n" with that text as `original` gives
  // "a\nb\n", so a final break survives but CRLF becomes LF.
  if (!original.empty() && original.back() == '\n')
    out += '\n';
  return out;
}

std::string escape_controls(std::string_view text, LineBreaks breaks) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    auto [code, length] = control_at(text, i);
    // Copies one byte at a time when no control starts there, so ill-formed UTF-8 and printable
    // multi-byte characters pass unchanged.
    if (length == 0 || (breaks == LineBreaks::Kept && code == '\n')) {
      out += text[i++];
    } else {
      append_visible_control(out, code, breaks);
      i += length;
    }
  }
  return out;
}

std::string escape_controls_in_line(std::string_view text) {
  return escape_controls(text, LineBreaks::Escaped);
}

std::string os_error(int code) {
  // Example: code 2 gives the system text for 2 followed by " (os error 2)".
  return fmt::format("{} (os error {})", std::strerror(code), code);
}

} // namespace bramix::text
