#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace bramix::term {

enum class Stream : std::uint8_t { Out, Err };

enum class Style : std::uint8_t { Bold, Dim, Red, Green, Yellow, Cyan };

// The colour variables as read from the environment; absent = unset.
struct ColourEnv {
  std::optional<std::string> clicolor_force;
  std::optional<std::string> no_color;
  std::optional<std::string> clicolor;

  // CLICOLOR_FORCE, NO_COLOR and CLICOLOR as they are now.
  static ColourEnv from_environment();
};

// The colour rule: CLICOLOR_FORCE set and not "0" → yes; else NO_COLOR set (even empty) → no;
// else only when `terminal` and CLICOLOR is not "0".
bool colour_rule(const ColourEnv& env, bool terminal);

// Whether styles are written to `stream`: `colour_rule` over the environment and whether the
// stream is a terminal. Decided once per stream per process; later calls give the same answer.
bool colours_enabled(Stream stream);

// `text` wrapped in styles whatever the colour rule says. Byte form: one SGR sequence per style,
// in the order given ("\x1b[1m" bold, "\x1b[2m" dim, "\x1b[31m" red, "\x1b[32m" green,
// "\x1b[33m" yellow, "\x1b[36m" cyan), then `text`, then the reset "\x1b[0m". No styles → `text`.
std::string styled(std::string_view text, std::initializer_list<Style> styles);

// `styled` when colours are enabled on `stream`, else `text` unchanged.
std::string paint(std::string_view text, std::initializer_list<Style> styles,
                  Stream stream = Stream::Out);

} // namespace bramix::term
