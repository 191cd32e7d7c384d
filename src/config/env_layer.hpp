#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace bramix {

// Settings from the BRAMIX_ environment variables.
struct EnvLayer {
  // The positive integer in variable `name`. Absent, silently, when unset or not UTF-8; absent
  // with a warning on standard error when it is not a positive decimal integer.
  static std::optional<std::size_t> read_usize(const char* name);
  // The boolean in variable `name` ("1"/"yes"/"true", "0"/"no"/"false", any ASCII letter case).
  // Absent, silently, when unset or not UTF-8; absent with a warning otherwise.
  static std::optional<bool> read_bool(const char* name);
};

namespace config {
// An optional "+" then ASCII digits only, fitting 64 bits and above 0.
std::optional<std::size_t> parse_positive_integer(std::string_view text);
// The boolean words above, compared whole after ASCII lower-casing.
std::optional<bool> parse_bool(std::string_view text);
} // namespace config

} // namespace bramix
