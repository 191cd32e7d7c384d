/*
 * Turns BRAMIX_ environment variables into typed settings. `read_text` fetches the raw value, the
 * parsers in namespace `config` judge it, and the `EnvLayer` readers warn on standard error about
 * a value that is set but unparsable before returning absent.
 */
#include "config/env_layer.hpp"

#include "platform/text.hpp"

#include <fmt/core.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

namespace bramix {

namespace {

// The variable's value when it is set and valid UTF-8.
std::optional<std::string_view> read_text(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) {
    return std::nullopt;
  }
  const std::string_view text(value);
  if (!text::is_valid_utf8(text)) {
    return std::nullopt;
  }
  return text;
}

} // namespace

namespace config {

std::optional<std::size_t> parse_positive_integer(std::string_view text) {
  // Only one leading "+" is dropped: "+" alone then becomes empty and is rejected, and "++5" fails
  // at the second "+", which is no digit.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
  }
  if (text.empty()) {
    return std::nullopt;
  }
  // Guarantees the final cast from 64 bits keeps every accepted value.
  static_assert(sizeof(std::size_t) >= sizeof(std::uint64_t));
  std::uint64_t value = 0;
  constexpr std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();
  for (const char c : text) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Rejects before multiplying when value * 10 + digit would pass 2^64-1: at value
    // 1844674407370955161, (MAX - 6) / 10 is 1844674407370955160, so digit 6 is rejected, while
    // digit 5 passes and yields exactly MAX.
    if (value > (MAX - digit) / 10) {
      return std::nullopt;
    }
    value = value * 10 + digit;
  }
  // "0", "000" and "+0" all end here, so a concurrency from the environment is always at least 1.
  if (value == 0) {
    return std::nullopt;
  }
  return static_cast<std::size_t>(value);
}

std::optional<bool> parse_bool(std::string_view text) {
  // Only A-Z are lowered, so any non-ASCII byte leaves the word unknown.
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  if (lower == "1" || lower == "yes" || lower == "true") {
    return true;
  }
  if (lower == "0" || lower == "no" || lower == "false") {
    return false;
  }
  return std::nullopt;
}

} // namespace config

std::optional<std::size_t> EnvLayer::read_usize(const char* name) {
  const auto text = read_text(name);
  if (!text) {
    return std::nullopt;
  }
  auto value = config::parse_positive_integer(*text);
  if (!value) {
    // The warning echoes the raw text, which `read_text` has already checked is valid UTF-8.
    fmt::print(stderr, "  warning: invalid positive integer for {}={}, ignoring\n", name, *text);
  }
  return value;
}

std::optional<bool> EnvLayer::read_bool(const char* name) {
  const auto text = read_text(name);
  if (!text) {
    return std::nullopt;
  }
  auto value = config::parse_bool(*text);
  if (!value) {
    fmt::print(stderr, "  warning: invalid boolean for {}={}, ignoring\n", name, *text);
  }
  return value;
}

} // namespace bramix
