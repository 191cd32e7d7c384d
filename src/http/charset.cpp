/*
 * Turns a Content-Type value and a body's bytes into UTF-8 text. charset_of walks the parameters
 * after each semicolon and returns the first charset value, lower-cased and unquoted. decode_text
 * then picks a decoder, by byte order mark first and by that label second. Each decoder (lossy
 * UTF-8, windows-1252, or UTF-16 in either byte order) walks the bytes once and writes code points
 * through append_utf8, with U+FFFD for anything it cannot map, so none of them can fail.
 */
#include "http/charset.hpp"

#include <array>
#include <cstdint>
#include <initializer_list>

namespace bramix::http {

namespace {

// ASCII only: bytes outside A to Z, 0x80 and above included, pass through unchanged, which is
// enough for charset labels and parameter names.
char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string to_lower(std::string_view text) {
  std::string out;
  for (char c : text)
    out += lower(c);
  return out;
}

// Only spaces and tabs count as white space here.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
    text.remove_suffix(1);
  return text;
}

// Encodes one code point in one to four bytes; e.g. 0xE9 gives 0xC3 then 0xA9. The callers in this
// file pass no surrogate halves and nothing above U+10FFFF, which the last branch relies on.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

constexpr std::uint32_t REPLACEMENT = 0xFFFD;

// For a lead byte: the sequence length and the allowed range of the second byte; false when the
// byte cannot begin a sequence of several bytes.
bool lead_info(unsigned char b0, std::size_t& len, unsigned char& lo, unsigned char& hi) {
  lo = 0x80;
  hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    // After 0xE0 the second byte must be at least 0xA0, which rules out overlong forms; after 0xED
    // it must be at most 0x9F, which keeps surrogates out.
    lo = b0 == 0xE0 ? 0xA0 : lo;
    hi = b0 == 0xED ? 0x9F : hi;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    // After 0xF0 the second byte must be at least 0x90, against overlong forms; after 0xF4 it must
    // be at most 0x8F, so nothing passes U+10FFFF.
    lo = b0 == 0xF0 ? 0x90 : lo;
    hi = b0 == 0xF4 ? 0x8F : hi;
  } else {
    return false;
  }
  return true;
}

// How many bytes at the start of `s` belong to one sequence (valid or a maximal invalid part);
// `valid` tells which. Each invalid part becomes one U+FFFD, as common decoders do.
std::size_t next_sequence(std::string_view s, bool& valid) {
  auto b0 = static_cast<unsigned char>(s[0]);
  valid = true;
  if (b0 < 0x80)
    return 1;
  std::size_t len = 0;
  unsigned char lo = 0;
  unsigned char hi = 0;
  if (!lead_info(b0, len, lo, hi)) {
    valid = false;
    return 1;
  }
  std::size_t n = 1;
  // The loop stops at the first byte out of range or at the end of input, so a cut-off sequence
  // counts as one invalid part. E.g. the bytes E2 82 at the end return 2 with valid false and
  // yield a single U+FFFD; only the second byte has the narrowed range.
  for (; n < len && n < s.size(); ++n) {
    auto b = static_cast<unsigned char>(s[n]);
    if (b < (n == 1 ? lo : 0x80) || b > (n == 1 ? hi : 0xBF))
      break;
  }
  valid = n == len;
  return n;
}

std::string lossy_utf8(std::string_view body) {
  std::string out;
  out.reserve(body.size());
  while (!body.empty()) {
    bool valid = false;
    std::size_t len = next_sequence(body, valid);
    if (valid)
      out.append(body.substr(0, len));
    else
      append_utf8(out, REPLACEMENT);
    body.remove_prefix(len);
  }
  return out;
}

// windows-1252's bytes 0x80 to 0x9F; the rest of the range maps to the same code point.
constexpr std::array<std::uint16_t, 32> CP1252_HIGH = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

std::string windows_1252(std::string_view body) {
  std::string out;
  out.reserve(body.size());
  for (char c : body) {
    auto b = static_cast<unsigned char>(c);
    // ASCII and bytes 0xA0 to 0xFF are code points of the same value, so only 0x80 to 0x9F go
    // through the table.
    if (b >= 0x80 && b <= 0x9F)
      append_utf8(out, CP1252_HIGH[b - 0x80]);
    else
      append_utf8(out, b);
  }
  return out;
}

// UTF-16 in the given byte order; an unpaired surrogate or a lone last byte becomes U+FFFD.
std::string utf16(std::string_view body, bool big_endian) {
  std::string out;
  out.reserve(body.size());
  auto unit = [&](std::size_t i) -> std::uint32_t {
    auto first = static_cast<unsigned char>(body[i]);
    auto second = static_cast<unsigned char>(body[i + 1]);
    return big_endian ? (std::uint32_t{first} << 8) | second : (std::uint32_t{second} << 8) | first;
  };
  std::size_t i = 0;
  // Steps two bytes at a time while a whole unit remains; an odd last byte is left for the check
  // after the loop.
  for (; i + 1 < body.size(); i += 2) {
    std::uint32_t u = unit(i);
    // A high surrogate needs two more units (i + 3 in range) before its partner is read. E.g. D83D
    // then DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and i skips the extra unit.
    if (u >= 0xD800 && u <= 0xDBFF && i + 3 < body.size()) {
      std::uint32_t low = unit(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
        continue;
      }
    }
    // A lone low surrogate, or a high one not followed by a low one, becomes U+FFFD, and only that
    // one unit is consumed.
    append_utf8(out, u >= 0xD800 && u <= 0xDFFF ? REPLACEMENT : u);
  }
  if (i < body.size())
    append_utf8(out, REPLACEMENT);
  return out;
}

bool is_label(std::string_view charset, std::initializer_list<std::string_view> labels) {
  for (std::string_view label : labels)
    if (charset == label)
      return true;
  return false;
}

bool is_latin1_label(std::string_view charset) {
  static constexpr std::array<std::string_view, 17> LABELS = {
      "iso-8859-1", "iso8859-1",   "iso_8859-1",   "iso88591",        "latin1",        "l1",
      "cp1252",     "cp819",       "ibm819",       "x-cp1252",        "us-ascii",      "ascii",
      "iso-ir-100", "csisolatin1", "windows-1252", "iso_8859-1:1987", "ansi_x3.4-1968"};
  for (std::string_view label : LABELS)
    if (charset == label)
      return true;
  return false;
}

} // namespace

std::string charset_of(std::string_view content_type) {
  std::size_t semicolon = content_type.find(';');
  // Each pass drops everything up to and including the current semicolon and takes the text up to
  // the next one as a parameter. E.g. text/html; charset="UTF-8" gives the parameter
  // charset="UTF-8", which returns utf-8. Parameters without '=' are skipped.
  while (semicolon != std::string_view::npos) {
    content_type.remove_prefix(semicolon + 1);
    semicolon = content_type.find(';');
    std::string_view param = trim(content_type.substr(0, semicolon));
    std::size_t eq = param.find('=');
    if (eq == std::string_view::npos)
      continue;
    if (to_lower(trim(param.substr(0, eq))) != "charset")
      continue;
    std::string_view value = trim(param.substr(eq + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    return to_lower(value);
  }
  return {};
}

std::string decode_text(std::string_view body, std::string_view charset) {
  // A byte order mark names the encoding whatever the header says, and is not part of the text.
  if (body.starts_with("\xEF\xBB\xBF"))
    return lossy_utf8(body.substr(3));
  if (body.starts_with("\xFF\xFE"))
    return utf16(body.substr(2), false);
  if (body.starts_with("\xFE\xFF"))
    return utf16(body.substr(2), true);
  // This runs after the byte order marks, so a marked UTF-16 body stays UTF-16 even under a
  // Latin-1 label; an empty or unknown label reaches the UTF-8 fallback.
  if (is_latin1_label(charset))
    return windows_1252(body);
  if (is_label(charset, {"utf-16", "utf-16le", "ucs-2", "unicode", "unicodefeff", "csunicode",
                         "iso-10646-ucs-2"}))
    return utf16(body, false);
  if (is_label(charset, {"utf-16be", "unicodefffe"}))
    return utf16(body, true);
  return lossy_utf8(body);
}

} // namespace bramix::http
