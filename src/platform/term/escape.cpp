/*
 * Applies the shared control-character escaper, with line breaks kept, only when the chosen stream
 * is a terminal. Each stream checks this once and keeps the result in a static local.
 */
#include "platform/term/escape.hpp"

#include "platform/term/terminal.hpp"
#include "platform/text.hpp"

namespace bramix::term {

namespace {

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
  return text::escape_controls(text, text::LineBreaks::Kept);
}

std::string shown(std::string_view text, Stream stream) {
  if (!terminal(stream))
    return std::string(text);
  return escape_controls(text);
}

} // namespace bramix::term
