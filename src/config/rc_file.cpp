/*
 * Decodes a `.bramixrc` into an `RcFile`, trying JSON first and TOML second. JSON may be an object
 * keyed by member name or an array of values in member order. The callback in `parse_json` tracks
 * container depth so that a repeated top-level key rejects the file. In object and table form
 * unknown keys are ignored, but a known key with a wrong type makes the whole format fail. `load`
 * reads the file, stays silent when there is no UTF-8 text and warns when decoding fails.
 */
#include "config/rc_file.hpp"

#include "platform/fs.hpp"
#include "platform/text.hpp"

#include <fmt/core.h>
#include <nlohmann/json.hpp>
#include <toml++/toml.h>

#include <array>
#include <set>
#include <string>

namespace bramix {

namespace {

// The concurrency members in declaration order (after `preserve_range`).
constexpr std::array<std::optional<std::size_t> RcFile::*, 5> CONCURRENCY_MEMBERS = {
    &RcFile::cargo_concurrency, &RcFile::npm_concurrency, &RcFile::pypi_concurrency,
    &RcFile::github_actions_concurrency, &RcFile::docker_concurrency};
// Parallel to `CONCURRENCY_MEMBERS`: entry i is the key of member i, so both arrays must change
// together.
constexpr std::array<const char*, 5> CONCURRENCY_KEYS = {
    "cargo_concurrency", "npm_concurrency", "pypi_concurrency", "github_actions_concurrency",
    "docker_concurrency"};

// Sets `member` from one JSON value: null leaves it absent, anything but a boolean is invalid.
bool decode_json_bool(const nlohmann::json& value, std::optional<bool>& member) {
  if (value.is_null()) {
    return true;
  }
  if (!value.is_boolean()) {
    return false;
  }
  member = value.get<bool>();
  return true;
}

// Sets `member` from one JSON value: null leaves it absent; only a non-negative whole number
// that fits is valid (the parser reads fractions, exponents and huge numbers as floating point).
bool decode_json_count(const nlohmann::json& value, std::optional<std::size_t>& member) {
  if (value.is_null()) {
    return true;
  }
  if (value.is_number_unsigned()) {
    // A 0 is kept as given here; `apply` in config.cpp turns it into 1.
    member = static_cast<std::size_t>(value.get<std::uint64_t>());
    return true;
  }
  // "-0" is read as a signed zero, which is no negative number.
  if (value.is_number_integer() && value.get<std::int64_t>() == 0) {
    member = 0;
    return true;
  }
  return false;
}

// Parses `text` as exactly one JSON value, rejecting an object that repeats a top-level key.
std::optional<nlohmann::json> parse_json(std::string_view text) {
  int open_containers = 0;
  bool top_is_object = false;
  bool duplicate = false;
  std::set<std::string> top_keys;
  const nlohmann::json::parser_callback_t watch = [&](int, nlohmann::json::parse_event_t event,
                                                      nlohmann::json& parsed) {
    using Event = nlohmann::json::parse_event_t;
    switch (event) {
    case Event::object_start:
      // Only a container opened at depth 0 can mark the top as an object, so under a top-level
      // array this stays false.
      top_is_object = top_is_object || open_containers == 0;
      ++open_containers;
      break;
    case Event::array_start:
      ++open_containers;
      break;
    case Event::object_end:
    case Event::array_end:
      --open_containers;
      break;
    case Event::key:
      // A key arrives while its own object is counted, so depth 1 is a member of the top-level
      // object; `insert` returns false on a repeat, as in {"a":1,"a":2}.
      if (open_containers == 1 && top_is_object &&
          !top_keys.insert(parsed.get<std::string>()).second) {
        duplicate = true;
      }
      break;
    case Event::value:
      break;
    }
    // Returning true keeps every value; the callback only observes.
    return true;
  };
  nlohmann::json document;
  try {
    // With exceptions off, a syntax error gives a discarded value rather than a throw; the catch
    // covers any exception that still escapes.
    document = nlohmann::json::parse(text.begin(), text.end(), watch, false);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (document.is_discarded() || duplicate) {
    return std::nullopt;
  }
  return document;
}

std::optional<RcFile> decode_json(std::string_view text) {
  const auto document = parse_json(text);
  if (!document) {
    return std::nullopt;
  }
  RcFile rc;
  if (document->is_object()) {
    if (const auto it = document->find("preserve_range");
        it != document->end() && !decode_json_bool(*it, rc.preserve_range)) {
      return std::nullopt;
    }
    for (std::size_t i = 0; i < CONCURRENCY_KEYS.size(); ++i) {
      if (const auto it = document->find(CONCURRENCY_KEYS[i]);
          it != document->end() && !decode_json_count(*it, rc.*CONCURRENCY_MEMBERS[i])) {
        return std::nullopt;
      }
    }
    return rc;
  }
  if (document->is_array()) {
    // Members in declaration order; missing trailing elements stay absent.
    const auto& items = *document;
    // At most six elements, the boolean then one per concurrency member; [true, 4] sets
    // `preserve_range` and `cargo_concurrency` only.
    if (items.size() > 1 + CONCURRENCY_MEMBERS.size()) {
      return std::nullopt;
    }
    if (!items.empty() && !decode_json_bool(items[0], rc.preserve_range)) {
      return std::nullopt;
    }
    for (std::size_t i = 1; i < items.size(); ++i) {
      // Element i fills concurrency member i - 1, since element 0 is the boolean.
      if (!decode_json_count(items[i], rc.*CONCURRENCY_MEMBERS[i - 1])) {
        return std::nullopt;
      }
    }
    return rc;
  }
  // A top-level JSON scalar is no record, so `decode` goes on to TOML.
  return std::nullopt;
}

std::optional<RcFile> decode_toml(std::string_view text) {
  toml::table table;
  try {
    table = toml::parse(text);
  } catch (const toml::parse_error&) {
    return std::nullopt;
  }
  RcFile rc;
  if (const toml::node* node = table.get("preserve_range")) {
    const auto value = node->value_exact<bool>();
    // `value_exact<bool>` gives a value only for a TOML boolean, so "true" as a string or 1 as an
    // integer rejects the file.
    if (!node->is_boolean() || !value) {
      return std::nullopt;
    }
    rc.preserve_range = *value;
  }
  for (std::size_t i = 0; i < CONCURRENCY_KEYS.size(); ++i) {
    if (const toml::node* node = table.get(CONCURRENCY_KEYS[i])) {
      const auto value = node->value_exact<std::int64_t>();
      // Negative integers and floats such as 4.0 are rejected; 0 passes and is later clamped.
      if (!node->is_integer() || !value || *value < 0) {
        return std::nullopt;
      }
      rc.*CONCURRENCY_MEMBERS[i] = static_cast<std::size_t>(*value);
    }
  }
  return rc;
}

} // namespace

std::optional<RcFile> RcFile::decode(std::string_view text) {
  // Any JSON failure, even well-formed JSON with a mistyped member, falls through to TOML rather
  // than being reported on its own.
  if (auto rc = decode_json(text)) {
    return rc;
  }
  return decode_toml(text);
}

std::optional<RcFile> RcFile::load(const std::filesystem::path& path) {
  const auto text = fs_util::read_regular_file(path);
  // Whenever no text comes back or it is not UTF-8, the file is skipped without a warning.
  if (!text || !text::is_valid_utf8(*text)) {
    return std::nullopt;
  }
  auto rc = decode(*text);
  if (!rc) {
    // The path goes through `lossy_utf8` because a path need not be valid UTF-8.
    fmt::print(stderr, "  warning: failed to parse config file {}\n",
               text::lossy_utf8(path.string()));
  }
  return rc;
}

} // namespace bramix
