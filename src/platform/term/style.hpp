#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace bramix::term {

enum class Stream : std::uint8_t { Out, Err };

enum class Style : std::uint8_t { Bold, Dim, Red, Green, Yellow, Cyan };

// Whether styles are written to `stream`: CLICOLOR_FORCE set and not "0" → yes; else NO_COLOR set
// → no; else only on a terminal with CLICOLOR not "0". Decided once per stream per process.
bool colours_enabled(Stream stream);

// `text` wrapped in the styles' start sequences and a reset, or plain when colours are off.
std::string paint(std::string_view text, std::initializer_list<Style> styles,
                  Stream stream = Stream::Out);

} // namespace bramix::term
