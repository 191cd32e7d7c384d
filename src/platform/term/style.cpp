/*
 * Maps styles to SGR sequences and decides whether to write them. paint asks colours_enabled,
 * which runs colour_rule once per stream over the variables read at that first call and the
 * stream's terminal check, and then calls styled.
 */
#include "platform/term/style.hpp"

#include "platform/term/terminal.hpp"

#include <cstdlib>

namespace bramix::term {
namespace {

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr)
    return std::nullopt;
  return std::string(value);
}

std::string_view sgr(Style style) {
  switch (style) {
  case Style::Bold:
    return "\x1b[1m";
  case Style::Dim:
    return "\x1b[2m";
  case Style::Red:
    return "\x1b[31m";
  case Style::Green:
    return "\x1b[32m";
  case Style::Yellow:
    return "\x1b[33m";
  case Style::Cyan:
    return "\x1b[36m";
  }
  return "";
}

bool decide(Stream stream) {
  return colour_rule(ColourEnv::from_environment(), is_terminal(stream));
}

} // namespace

ColourEnv ColourEnv::from_environment() {
  return ColourEnv{env("CLICOLOR_FORCE"), env("NO_COLOR"), env("CLICOLOR")};
}

bool colour_rule(const ColourEnv& e, bool terminal) {
  // CLICOLOR_FORCE of "0" does not force, so the rules below still decide, and on a terminal with
  // NO_COLOR unset that gives colour.
  if (e.clicolor_force && *e.clicolor_force != "0")
    return true;
  if (e.no_color)
    return false;
  // An unset CLICOLOR reads as empty, which is not "0", so being a terminal alone is enough.
  return terminal && e.clicolor.value_or("") != "0";
}

bool colours_enabled(Stream stream) {
  // Function-local statics: decided on first use, once per stream, safe across threads.
  if (stream == Stream::Out) {
    static const bool out = decide(Stream::Out);
    return out;
  }
  static const bool err = decide(Stream::Err);
  return err;
}

std::string styled(std::string_view text, std::initializer_list<Style> styles) {
  if (styles.size() == 0)
    return std::string(text);
  std::string out;
  // Each sequence here is at most five bytes and the reset is four, so the string never grows past
  // this.
  out.reserve(text.size() + 5 * styles.size() + 4);
  for (Style s : styles)
    out += sgr(s);
  out += text;
  out += "\x1b[0m";
  return out;
}

std::string paint(std::string_view text, std::initializer_list<Style> styles, Stream stream) {
  if (!colours_enabled(stream))
    return std::string(text);
  return styled(text, styles);
}

} // namespace bramix::term
