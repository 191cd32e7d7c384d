/*
 * Implements the non-template side of the JSON record decoder: serde_json-style wording of found
 * values and errors, integer decoding that checks sign and range, member keys read without
 * copying, and the document driver. with_document takes the calling thread's reused parser and
 * padding buffer, parses, requires an object or array root, hands it to decode_root and then
 * requires that nothing follows. The header's templated decoders build their errors from
 * unexpected, invalid_type and syntax.
 */
#include "platform/json/record.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace bramix::json::detail {

namespace {

using simdjson::ondemand::json_type;
using simdjson::ondemand::number_type;

// Only quote, backslash, newline, carriage return and tab are escaped; other control bytes are
// copied as they stand, e.g. a"b becomes "a\"b".
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
    case '"':
      out += "\\\"";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\t':
      out += "\\t";
      break;
    default:
      out += c;
    }
  }
  out += '"';
  return out;
}

// Works on a value and on a scalar document alike: both offer the same getters.
template <class V> std::string describe(V& v) {
  // Each case falls back to the bare type word when its getter fails, and to "value" when even the
  // type cannot be read; a number whose integer getter fails, or of any other kind, is described
  // as floating point.
  json_type type;
  if (v.type().get(type) != simdjson::SUCCESS)
    return "value";
  switch (type) {
  case json_type::null:
    return "null";
  case json_type::boolean: {
    bool b = false;
    if (v.get_bool().get(b) != simdjson::SUCCESS)
      return "boolean";
    return fmt::format("boolean `{}`", b);
  }
  case json_type::string: {
    std::string_view text;
    if (v.get_string().get(text) != simdjson::SUCCESS)
      return "string";
    return "string " + quoted(text);
  }
  case json_type::number: {
    number_type kind;
    if (v.get_number_type().get(kind) != simdjson::SUCCESS)
      return "number";
    if (kind == number_type::signed_integer) {
      std::int64_t n = 0;
      if (v.get_int64().get(n) == simdjson::SUCCESS)
        return fmt::format("integer `{}`", n);
    } else if (kind == number_type::unsigned_integer) {
      std::uint64_t n = 0;
      if (v.get_uint64().get(n) == simdjson::SUCCESS)
        return fmt::format("integer `{}`", n);
    }
    double d = 0;
    if (v.get_double().get(d) == simdjson::SUCCESS)
      return fmt::format("floating point `{}`", d);
    return "number";
  }
  case json_type::object:
    return "map";
  case json_type::array:
    return "sequence";
  }
  return "value";
}

// Kept per thread by thread_buffer so allocations are reused across documents; a copied input
// views `padded`, so it stays valid only until the thread's next with_document.
struct Buffer {
  simdjson::ondemand::parser parser;
  std::string padded;
};

Buffer& thread_buffer() {
  thread_local Buffer BUFFER;
  return BUFFER;
}

// The number's kind, or an error text when the value is not a number.
Problem number_kind(value& v, std::string_view expected, number_type& kind) {
  json_type type;
  if (auto code = v.type().get(type); code != simdjson::SUCCESS)
    return syntax(code);
  if (type != json_type::number)
    return invalid_type(v, expected);
  if (auto code = v.get_number_type().get(kind); code != simdjson::SUCCESS)
    return syntax(code);
  return {};
}

// Whether the document holds nothing after the value just read.
bool at_end(simdjson::ondemand::document& doc) {
  const char* location = nullptr;
  // OUT_OF_BOUNDS means the iterator has passed the last token, so any other answer, success
  // included, counts as something following.
  return doc.current_location().get(location) == simdjson::OUT_OF_BOUNDS;
}

} // namespace

Problem unexpected(value& v) {
  return describe(v);
}

Problem invalid_type(value& v, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe(v), expected);
}

Problem syntax(simdjson::error_code code) {
  if (code == simdjson::EMPTY)
    return "EOF while parsing a value";
  return fmt::format("invalid JSON: {}", simdjson::error_message(code));
}

Problem decode_u64(value& v, std::uint64_t& out) {
  number_type kind;
  if (Problem p = number_kind(v, "u64", kind); !p.empty())
    return p;
  if (kind == number_type::unsigned_integer)
    return v.get_uint64().get(out) == simdjson::SUCCESS ? Problem{} : invalid_type(v, "u64");
  // A non-negative integer that fits in i64 is reported as signed and accepted; a negative one,
  // e.g. -3, fails with "invalid value: integer `-3`, expected u64".
  if (kind == number_type::signed_integer) {
    std::int64_t n = 0;
    if (auto code = v.get_int64().get(n); code != simdjson::SUCCESS)
      return syntax(code);
    if (n < 0)
      return fmt::format("invalid value: integer `{}`, expected u64", n);
    out = static_cast<std::uint64_t>(n);
    return {};
  }
  return invalid_type(v, "u64");
}

Problem decode_i64(value& v, std::int64_t& out) {
  number_type kind;
  if (Problem p = number_kind(v, "i64", kind); !p.empty())
    return p;
  if (kind == number_type::signed_integer)
    return v.get_int64().get(out) == simdjson::SUCCESS ? Problem{} : invalid_type(v, "i64");
  // simdjson reports the unsigned kind only for integers above the i64 maximum, so this branch
  // always refuses.
  if (kind == number_type::unsigned_integer) {
    std::uint64_t n = 0;
    if (auto code = v.get_uint64().get(n); code != simdjson::SUCCESS)
      return syntax(code);
    return fmt::format("invalid value: integer `{}`, expected i64", n);
  }
  return invalid_type(v, "i64");
}

Problem decode_f64(value& v, double& out) {
  number_type kind;
  if (Problem p = number_kind(v, "f64", kind); !p.empty())
    return p;
  // Any number kind, integers included, is read as a double.
  if (auto code = v.get_double().get(out); code != simdjson::SUCCESS)
    return syntax(code);
  return {};
}

simdjson::simdjson_result<std::string_view> member_key(simdjson::ondemand::field& field) {
  // Most keys hold no escape: then the key is its bytes up to the closing quote, which the
  // document's first pass has already found, and nothing needs copying.
  const char* raw = field.key().raw();
  // An escaped quote always follows a backslash, so a quote met before any backslash is the
  // closing one.
  for (const char* p = raw;; ++p) {
    if (*p == '"')
      return std::string_view(raw, static_cast<std::size_t>(p - raw));
    if (*p == '\\')
      return field.unescaped_key();
  }
}

Problem with_document(Padded document, std::string_view expected,
                      Problem (*decode_root)(value&, void*), void* out) {
  Buffer& buffer = thread_buffer();
  simdjson::padded_string_view input;
  // In place only when the caller vouches for SIMDJSON_PADDING bytes past the end;
  // decode(string_view) passes padded_size equal to size, so its input is always copied.
  if (document.padded_size >= document.size + simdjson::SIMDJSON_PADDING) {
    input = simdjson::padded_string_view(document.data, document.size, document.padded_size);
  } else {
    buffer.padded.reserve(document.size + simdjson::SIMDJSON_PADDING);
    buffer.padded.assign(document.data, document.size);
    input = simdjson::padded_string_view(buffer.padded.data(), buffer.padded.size(),
                                         buffer.padded.capacity());
  }
  // The parser's working memory grows at least twofold, not document by document: each growth
  // is fresh memory to fault in.
  if (buffer.parser.capacity() < document.size) {
    // E.g. capacity 1 MiB and a 1.5 MiB document give 2 MiB, capped at max_capacity; the outer max
    // still asks for the full document size, which allocate refuses when it exceeds the cap.
    std::size_t grown = std::max(document.size, buffer.parser.capacity() * 2);
    grown = std::min(grown, buffer.parser.max_capacity());
    if (auto code = buffer.parser.allocate(std::max(grown, document.size));
        code != simdjson::SUCCESS)
      return syntax(code);
  }
  simdjson::ondemand::document doc;
  if (auto code = buffer.parser.iterate(input).get(doc); code != simdjson::SUCCESS)
    return syntax(code);
  json_type type;
  if (auto code = doc.type().get(type); code != simdjson::SUCCESS)
    return syntax(code);
  // A scalar root is refused here and described from the document itself, which describe accepts
  // as well as a value.
  if (type != json_type::object && type != json_type::array) {
    return fmt::format("invalid type: {}, expected {}", describe(doc), expected);
  }
  value root;
  if (auto code = doc.get_value().get(root); code != simdjson::SUCCESS)
    return syntax(code);
  if (Problem p = decode_root(root, out); !p.empty())
    return p;
  // Checked only after decoding, so a decoding problem is reported before trailing characters.
  if (!at_end(doc))
    return "trailing characters";
  return {};
}

} // namespace bramix::json::detail
