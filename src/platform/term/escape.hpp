#pragma once

#include "platform/term/style.hpp"

#include <string>
#include <string_view>

namespace bramix::term {

// `text` with every control character but line feed and tab written as "\x" and two lower-case
// hex digits of its code: C0 (U+0000 to U+001F), DEL (U+007F) and, when encoded as UTF-8, C1
// (U+0080 to U+009F). Every other byte, ill-formed UTF-8 included, is kept as it is.
std::string escape_controls(std::string_view text);

// A text from outside (a name, a value, a path, a server's message) as it may be written to
// `stream`: escaped by `escape_controls` when the stream is a terminal, so no escape sequence in
// it acts on the user's terminal; unchanged on a pipe or a file. Decided once per stream.
std::string shown(std::string_view text, Stream stream = Stream::Out);

} // namespace bramix::term
