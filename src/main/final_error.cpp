#include "main/final_error.hpp"

#include "platform/term/escape.hpp"

#include <fmt/format.h>

#include <string_view>

namespace bramix {

namespace {

// Messages carry outside texts (paths, server answers): escaped when standard error is a terminal.
std::string shown(std::string_view message) {
  return term::shown(message, term::Stream::Err);
}

// The message with every line after the first indented by `indent` spaces.
std::string indent_continuations(std::string_view message, std::size_t indent) {
  std::string out;
  for (char c : shown(message)) {
    out += c;
    if (c == '\n')
      out.append(indent, ' ');
  }
  return out;
}

} // namespace

std::string format_final_error(const Error& error) {
  const auto& chain = error.chain();
  std::string out = fmt::format("Error: {}\n", shown(chain.front()));
  if (chain.size() == 1)
    return out;
  out += "\nCaused by:\n";
  if (chain.size() == 2)
    return out + fmt::format("    {}\n", indent_continuations(chain[1], 4));
  for (std::size_t i = 1; i < chain.size(); ++i)
    out += fmt::format("{:>5}: {}\n", i - 1, indent_continuations(chain[i], 7));
  return out;
}

} // namespace bramix
