#include "platform/term/escape.hpp"

#include "platform/term/terminal.hpp"

namespace bramix::term {

namespace {

void append_escaped(std::string& out, unsigned code) {
  constexpr char digits[] = "0123456789abcdef";
  out += "\\x";
  out += digits[(code >> 4) & 0xF];
  out += digits[code & 0xF];
}

bool is_c0_or_del(unsigned char c) {
  return (c < 0x20 && c != '\n' && c != '\t') || c == 0x7F;
}

// C1 controls in UTF-8 are the two bytes C2 80 to C2 9F.
bool is_c1_at(std::string_view text, std::size_t i) {
  return static_cast<unsigned char>(text[i]) == 0xC2 && i + 1 < text.size() &&
         static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
         static_cast<unsigned char>(text[i + 1]) <= 0x9F;
}

bool needs_escape(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i)
    if (is_c0_or_del(static_cast<unsigned char>(text[i])) || is_c1_at(text, i))
      return true;
  return false;
}

bool terminal(Stream stream) {
  if (stream == Stream::Out) {
    static const bool out = is_terminal(Stream::Out);
    return out;
  }
  static const bool err = is_terminal(Stream::Err);
  return err;
}

} // namespace

std::string escape_controls(std::string_view text) {
  if (!needs_escape(text))
    return std::string(text);
  std::string out;
  out.reserve(text.size() + 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (is_c0_or_del(c)) {
      append_escaped(out, c);
    } else if (is_c1_at(text, i)) {
      append_escaped(out, static_cast<unsigned char>(text[i + 1]));
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string shown(std::string_view text, Stream stream) {
  if (!terminal(stream))
    return std::string(text);
  return escape_controls(text);
}

} // namespace bramix::term
