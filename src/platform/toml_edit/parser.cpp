// TOML 1.0 parser that builds the lossless tree: every byte of the input lands in exactly one
// piece of a line or value, so writing the pieces back in order gives the input.

#include "platform/text.hpp"
#include "platform/toml_edit/tree.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace bramix::toml_edit::detail {
namespace {

// Raised inside the parser only; `parse` turns it into an error value.
struct Fault {
  // A byte offset into the whole input, leading bytes included; `parse` turns it into a line and a
  // column.
  std::size_t pos;
  std::string message;
};

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_hex(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool is_bare(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '-';
}
bool is_oct(char c) {
  return c >= '0' && c <= '7';
}
bool is_bin(char c) {
  return c == '0' || c == '1';
}
bool is_ws(char c) {
  return c == ' ' || c == '\t';
}
// Control characters that may not appear raw in comments and strings (tab is allowed).
bool is_control(char c) {
  // Compared unsigned, so the bytes of multi-byte UTF-8 characters (0x80 and up) never count as
  // controls.
  auto u = static_cast<unsigned char>(c);
  return (u < 0x20 && u != '\t') || u == 0x7f;
}
// Bytes a number, date or time token may hold; they are also tested after `true` and `false`, so
// `trueish` is refused rather than read as `true`.
bool is_token(char c) {
  return is_bare(c) || c == '+' || c == '.' || c == ':';
}

// `parse_escape` has already refused surrogates and values past U+10FFFF, so the four-byte branch
// stays within range. Example: 0xE9 gives C3 A9.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xc0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xe0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  }
}

// Day count of a month, leap years included.
int days_in(int year, int month) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // 2024 and 2000 are leap years, 1900 is not, so 1900-02-29 is refused.
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[month - 1];
}

// Reads the text in one forward pass with cursor `p_`. Each call to `parse_line` stores one
// `Line`, which spans several physical lines when a multi-line string or array does. Keys are then
// defined in the node tree against the current section. Any error throws `Fault`, so `parse` never
// returns a partial document.
class Parser {
public:
  Parser(std::string_view text, Impl& doc) : s_(text), doc_(doc) {}

  void run() {
    // These three bytes are kept in `doc_.bom` and skipped, so `to_string` writes them back first
    // and no line holds them.
    if (s_.substr(0, 3) == "\xEF\xBB\xBF") {
      doc_.bom = std::string(s_.substr(0, 3));
      p_ = 3;
    }
    // Checked once for the whole text, so every scanner below sees well-formed UTF-8; the fault
    // points at the first bad byte.
    if (auto bad = text::first_invalid_utf8(s_); bad != std::string_view::npos)
      throw Fault{bad, "invalid UTF-8"};
    // The root exists before any line, so key lines above the first header are added to it.
    doc_.root = doc_.make(Kind::StandardTable, Origin::Root);
    section_ = doc_.root;
    seen_newline_ = false;
    while (p_ < s_.size())
      parse_line();
  }

private:
  // The whole input, leading bytes included, so positions match the caller's text.
  std::string_view s_;
  Impl& doc_;
  std::size_t p_ = 0;
  // The table that key lines currently define members in: the root at first, then the table of the
  // latest header.
  Node* section_ = nullptr;
  // Only the first line break found sets `doc_.newline`.
  bool seen_newline_ = false;

  // Past the end this gives '\0', so lookahead such as `peek(3)` needs no bounds check.
  char peek(std::size_t k = 0) const { return p_ + k < s_.size() ? s_[p_ + k] : '\0'; }
  bool at_end() const { return p_ >= s_.size(); }
  bool starts(std::string_view t) const { return s_.substr(p_, t.size()) == t; }
  [[noreturn]] void fault(std::string message) const { throw Fault{p_, std::move(message)}; }
  [[noreturn]] void fault_at(std::size_t pos, std::string message) const {
    throw Fault{pos, std::move(message)};
  }

  std::string take_ws() {
    auto start = p_;
    while (is_ws(peek()))
      ++p_;
    return std::string(s_.substr(start, p_ - start));
  }

  // Consumes a line break if one is here.
  bool skip_newline() {
    // Takes "\n" or "\r\n"; a lone "\r" is no break here and is left for the caller to refuse.
    std::size_t n = peek() == '\n' ? 1 : (peek() == '\r' && peek(1) == '\n') ? 2 : 0;
    if (n == 0)
      return false;
    // Added lines end with `doc_.newline`, so a file whose first break is "\r\n" gets "\r\n" on
    // new lines.
    if (!seen_newline_) {
      doc_.newline = std::string(s_.substr(p_, n));
      seen_newline_ = true;
    }
    p_ += n;
    return true;
  }

  std::string take_comment() {
    auto start = p_;
    ++p_; // '#'
    // Stops before the line break, which the caller takes and stores on its own.
    while (!at_end() && peek() != '\n') {
      if (peek() == '\r' && peek(1) == '\n')
        break;
      if (is_control(peek()))
        fault("control character in a comment");
      ++p_;
    }
    return std::string(s_.substr(start, p_ - start));
  }

  // White space, line breaks and comments, as inside arrays.
  std::string take_trivia() {
    // Repeats until neither a comment nor a line break follows. Example: "  # a", a break, an
    // empty line and "  1" give all the text before the 1 as one string.
    auto start = p_;
    for (;;) {
      take_ws();
      if (peek() == '#')
        take_comment();
      else if (!skip_newline())
        break;
    }
    return std::string(s_.substr(start, p_ - start));
  }

  void parse_line() {
    Line line;
    line.indent = take_ws();
    // Taken after the indent, so key errors point at the key's first character.
    std::size_t key_pos = p_;
    if (peek() == '#') {
      line.trailing = take_comment();
    } else if (at_end() || peek() == '\n' || peek() == '\r') {
      // blank line
    } else if (peek() == '[') {
      parse_header(line);
    } else {
      parse_keyval_line(line);
    }
    // Comment and blank lines hold nothing more; other lines may end with white space and a
    // comment, both kept in `trailing`.
    if (line.type != LineType::Trivia) {
      line.trailing = take_ws();
      if (peek() == '#')
        line.trailing += take_comment();
    }
    auto before = p_;
    // The last line of the text may lack a break; its `newline` then stays empty and none is
    // written back.
    if (!at_end() && !skip_newline())
      fault(peek() == '\r' ? "carriage return without a line feed"
                           : "expected the end of the line");
    line.newline = std::string(s_.substr(before, p_ - before));
    // The line is stored before its key is defined, so nodes can keep iterators (`last_line`,
    // `header`, `first_line`) to the stored line.
    doc_.lines.push_back(std::move(line));
    auto it = std::prev(doc_.lines.end());
    switch (it->type) {
    case LineType::KeyValue:
      define_keyval(it, key_pos);
      break;
    case LineType::Header:
      define_table(it, key_pos);
      break;
    case LineType::ArrayHeader:
      define_array_table(it, key_pos);
      break;
    case LineType::Trivia:
      break;
    }
  }

  void parse_header(Line& line) {
    auto start = p_;
    // `[[` opens an array-of-tables header, which must close with `]]`.
    bool array = peek(1) == '[';
    line.type = array ? LineType::ArrayHeader : LineType::Header;
    p_ += array ? 2 : 1;
    take_ws();
    std::string raw;
    line.key = parse_key(raw);
    take_ws();
    if (array ? !starts("]]") : peek() != ']')
      fault(array ? "expected ']]' to close the table header"
                  : "expected ']' to close the table header");
    p_ += array ? 2 : 1;
    // The whole header, brackets and inner white space included, so it is written back byte for
    // byte.
    line.key_raw = std::string(s_.substr(start, p_ - start));
  }

  void parse_keyval_line(Line& line) {
    line.type = LineType::KeyValue;
    line.key = parse_key(line.key_raw);
    line.eq = parse_eq();
    auto [value, node] = parse_value();
    line.value = std::move(value);
    // The value's node reaches `define_keyval` through this member, since keys are defined only
    // once the line is stored.
    pending_ = node;
  }
  Node* pending_ = nullptr; // the node of the value just parsed on a key-value line

  // Returns the `=` with the white space on both sides, e.g. " = " or "=", so the spacing
  // round-trips.
  std::string parse_eq() {
    auto start = p_;
    take_ws();
    if (peek() != '=')
      fault("expected '=' after a key");
    ++p_;
    take_ws();
    return std::string(s_.substr(start, p_ - start));
  }

  std::vector<std::string> parse_key(std::string& raw) {
    auto start = p_;
    std::vector<std::string> key;
    key.push_back(parse_simple_key());
    for (;;) {
      auto save = p_;
      take_ws();
      if (peek() != '.') {
        // Restoring `p_` leaves the white space after the last part for `parse_eq` or the header
        // close. For `a . b = 1` the key is {"a", "b"} and `raw` is "a . b".
        p_ = save;
        break;
      }
      ++p_;
      take_ws();
      key.push_back(parse_simple_key());
    }
    raw = std::string(s_.substr(start, p_ - start));
    return key;
  }

  std::string parse_simple_key() {
    // Quoted keys are decoded like strings, so `"a.b"` is one part that holds a dot; a bare key
    // needs at least one byte.
    if (peek() == '"') {
      if (starts("\"\"\""))
        fault("a multi-line string cannot be a key");
      return parse_basic();
    }
    if (peek() == '\'') {
      if (starts("'''"))
        fault("a multi-line string cannot be a key");
      return parse_literal();
    }
    auto start = p_;
    while (is_bare(peek()))
      ++p_;
    if (p_ == start)
      fault("expected a key");
    return std::string(s_.substr(start, p_ - start));
  }

  // Strings. Each consumes its quotes and returns the decoded text.
  std::string parse_basic() {
    ++p_;
    std::string out;
    for (;;) {
      // A basic string must close on its own line.
      if (at_end() || peek() == '\n' || peek() == '\r')
        fault("unterminated string");
      char c = peek();
      if (c == '"') {
        ++p_;
        return out;
      }
      if (c == '\\') {
        parse_escape(out);
        continue;
      }
      if (is_control(c))
        fault("control character in a string");
      out += c;
      ++p_;
    }
  }

  void parse_escape(std::string& out) {
    // `start` is the backslash, so escape errors point at the start of the escape.
    auto start = p_;
    ++p_; // '\'
    char c = peek();
    switch (c) {
    case 'b':
      out += '\b';
      break;
    case 't':
      out += '\t';
      break;
    case 'n':
      out += '\n';
      break;
    case 'f':
      out += '\f';
      break;
    case 'r':
      out += '\r';
      break;
    case '"':
      out += '"';
      break;
    case '\\':
      out += '\\';
      break;
    case 'u':
    case 'U': {
      std::size_t n = c == 'u' ? 4 : 8;
      std::uint32_t cp = 0;
      for (std::size_t k = 1; k <= n; ++k) {
        char h = peek(k);
        if (!is_hex(h))
          fault_at(start, "invalid unicode escape");
        cp = cp * 16 + static_cast<std::uint32_t>(is_digit(h) ? h - '0'
                                                  : h >= 'a'  ? h - 'a' + 10
                                                              : h - 'A' + 10);
      }
      // Surrogates and values past U+10FFFF are no scalar values and have no UTF-8 form.
      if (cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
        fault_at(start, "escape is not a unicode scalar value");
      append_utf8(out, cp);
      p_ += n;
      break;
    }
    default:
      fault_at(start, "invalid escape sequence");
    }
    // Steps over the escape letter, or over the last hex digit once `p_ += n` has run.
    ++p_;
  }

  std::string parse_ml_basic() {
    p_ += 3;
    // A line break right after the opening quotes is no part of the value.
    skip_newline();
    std::string out;
    for (;;) {
      if (at_end())
        fault("unterminated multi-line string");
      if (starts("\"\"\"")) {
        // Up to two quotes may end the content before the closing three: `""""` (q = 4) appends
        // one quote and closes the string. Six or more fault.
        std::size_t q = 0;
        while (peek(q) == '"')
          ++q;
        if (q > 5)
          fault("too many quotes at the end of a multi-line string");
        out.append(q - 3, '"');
        p_ += q;
        return out;
      }
      char c = peek();
      if (c == '\\') {
        // A backslash ending a line trims the line break and the white space after it.
        std::size_t k = 1;
        while (is_ws(peek(k)))
          ++k;
        if (peek(k) == '\n' || (peek(k) == '\r' && peek(k + 1) == '\n')) {
          p_ += k;
          for (;;) {
            take_ws();
            if (!skip_newline())
              break;
          }
          continue;
        }
        // Any other backslash starts an ordinary escape.
        parse_escape(out);
        continue;
      }
      if (c == '\n' || c == '\r') {
        auto start = p_;
        if (!skip_newline())
          fault_at(start, "carriage return without a line feed");
        out += '\n'; // line breaks in values read as LF, whatever the file uses
        continue;
      }
      if (is_control(c))
        fault("control character in a string");
      out += c;
      ++p_;
    }
  }

  std::string parse_literal() {
    ++p_;
    // Literal strings have no escapes: the decoded text is the exact bytes between the quotes.
    auto start = p_;
    for (;;) {
      if (at_end() || peek() == '\n' || peek() == '\r')
        fault("unterminated string");
      if (peek() == '\'')
        break;
      if (is_control(peek()))
        fault("control character in a string");
      ++p_;
    }
    std::string out(s_.substr(start, p_ - start));
    ++p_;
    return out;
  }

  std::string parse_ml_literal() {
    p_ += 3;
    skip_newline();
    std::string out;
    for (;;) {
      if (at_end())
        fault("unterminated multi-line string");
      if (starts("'''")) {
        std::size_t q = 0;
        while (peek(q) == '\'')
          ++q;
        if (q > 5)
          fault("too many quotes at the end of a multi-line string");
        // As in `parse_ml_basic`: up to two extra quotes belong to the content.
        out.append(q - 3, '\'');
        p_ += q;
        return out;
      }
      char c = peek();
      if (c == '\n' || c == '\r') {
        auto start = p_;
        if (!skip_newline())
          fault_at(start, "carriage return without a line feed");
        out += '\n'; // line breaks in values read as LF, whatever the file uses
        continue;
      }
      if (is_control(c))
        fault("control character in a string");
      out += c;
      ++p_;
    }
  }

  // Arrays and inline tables nest through recursion; a bound keeps hostile input from
  // exhausting the stack (toml++ has the same bound).
  static constexpr int max_depth = 256;
  int depth_ = 0;

  std::pair<std::unique_ptr<Value>, Node*> parse_value() {
    // Returns the value's text (`Value`) and its place in the tree (`Node`). The node points at
    // the value, whose address does not change when the `unique_ptr` is moved into a line or
    // entry.
    auto start = p_;
    auto value = std::make_unique<Value>();
    Node* node = nullptr;
    char c = peek();
    if (c == '"' || c == '\'') {
      value->kind = ValueKind::String;
      if (c == '"')
        value->decoded = starts("\"\"\"") ? parse_ml_basic() : parse_basic();
      else
        value->decoded = starts("'''") ? parse_ml_literal() : parse_literal();
      node = doc_.make(Kind::String, Origin::Value);
    } else if (c == '[' || c == '{') {
      // Each array or inline table adds one level, so nesting past 256 levels faults rather than
      // recursing further.
      if (++depth_ > max_depth)
        fault("arrays and inline tables nested too deeply");
      node = c == '[' ? parse_array(*value) : parse_inline_table(*value);
      --depth_;
    } else if (starts("true") || starts("false")) {
      // `c` tells which word matched: 4 bytes for `true`, 5 for `false`.
      p_ += c == 't' ? 4 : 5;
      if (is_token(peek()))
        fault_at(start, "invalid value");
      value->kind = ValueKind::Boolean;
      node = doc_.make(Kind::Boolean, Origin::Value);
    } else if (is_token(c)) {
      value->kind = parse_number_or_date();
      node = doc_.make(value->kind == ValueKind::Datetime ? Kind::Datetime
                       : value->kind == ValueKind::Float  ? Kind::Float
                                                          : Kind::Integer,
                       Origin::Value);
    } else {
      fault("expected a value");
    }
    // Scalars keep their exact source text; arrays and inline tables get no `raw`, since
    // `write_value` rebuilds them from their pieces.
    if (value->kind != ValueKind::Array && value->kind != ValueKind::InlineTable)
      value->raw = std::string(s_.substr(start, p_ - start));
    node->value = value.get();
    return {std::move(value), node};
  }

  Node* parse_array(Value& value) {
    value.kind = ValueKind::Array;
    Node* node = doc_.make(Kind::Array, Origin::Value);
    node->static_array = true;
    ++p_;
    for (;;) {
      // Trivia before an element may hold comments and line breaks. Before `]` it becomes `tail`,
      // so a trailing comma is allowed.
      std::string before = take_trivia();
      if (peek() == ']') {
        value.tail = std::move(before);
        ++p_;
        return node;
      }
      // Reached when the previous element had no comma, e.g. `[1 2]`.
      if (!value.array.empty() && !value.array.back().comma)
        fault("expected ',' or ']' in an array");
      ArrayEntry entry;
      entry.before = std::move(before);
      auto [item, item_node] = parse_value();
      entry.value = std::move(item);
      node->items.push_back(item_node);
      entry.after = take_trivia();
      if (peek() == ',') {
        entry.comma = true;
        ++p_;
      } else if (peek() != ']') {
        fault(at_end() ? "unterminated array" : "expected ',' or ']' in an array");
      }
      value.array.push_back(std::move(entry));
    }
  }

  Node* parse_inline_table(Value& value) {
    value.kind = ValueKind::InlineTable;
    Node* node = doc_.make(Kind::InlineTable, Origin::Value);
    ++p_;
    for (;;) {
      // Spaces and tabs only: a line break inside an inline table ends in the fault below.
      std::string before = take_ws();
      if (peek() == '}') {
        // `{}` has no entries; with entries, a `}` here follows a comma, as in `{ a = 1, }`.
        if (!value.table.empty())
          fault("trailing comma in an inline table");
        value.tail = std::move(before);
        ++p_;
        return node;
      }
      InlineEntry entry;
      entry.before = std::move(before);
      auto key_pos = p_;
      entry.key = parse_key(entry.key_raw);
      entry.eq = parse_eq();
      auto [item, item_node] = parse_value();
      entry.value = std::move(item);
      // Defined as soon as its value is parsed, so a duplicate faults at its own key.
      insert_inline(node, entry.key, item_node, key_pos);
      entry.after = take_ws();
      value.table.push_back(std::move(entry));
      if (peek() == ',') {
        value.table.back().comma = true;
        ++p_;
        continue;
      }
      if (peek() == '}') {
        ++p_;
        return node;
      }
      fault(at_end() || peek() == '\n' || peek() == '\r'
                ? "unterminated inline table"
                : "expected ',' or '}' in an inline table");
    }
  }

  void insert_inline(Node* table, const std::vector<std::string>& key, Node* value,
                     std::size_t pos) {
    // Dotted keys create nested inline tables. `{ a.b = 1, a.c = 2 }` shares `a`, but `{ a = 1,
    // a.b = 2 }` faults, since that `a` is a value.
    for (std::size_t i = 0; i + 1 < key.size(); ++i) {
      Node* m = table->find(key[i]);
      if (!m) {
        m = doc_.make(Kind::InlineTable, Origin::Inline);
        table->add(key[i], m);
      } else if (m->origin != Origin::Inline) {
        fault_at(pos, fmt::format("duplicate key '{}'", key[i]));
      }
      table = m;
    }
    if (table->find(key.back()))
      fault_at(pos, fmt::format("duplicate key '{}'", key.back()));
    table->add(key.back(), value);
  }

  // Numbers and dates share their first characters; the token decides.
  ValueKind parse_number_or_date() {
    auto start = p_;
    // The whole token is taken before it is classified; `1979-05-27`, `07:32:00` and `-1e5` are
    // each one token.
    while (is_token(peek()))
      ++p_;
    auto tok = s_.substr(start, p_ - start);
    auto date_like = [](std::string_view t) {
      return t.size() >= 10 && is_digit(t[0]) && is_digit(t[1]) && is_digit(t[2]) &&
             is_digit(t[3]) && t[4] == '-';
    };
    // A 10-byte date followed by a space and "HH:" goes on as a date-time with a space separator,
    // e.g. `1979-05-27 07:32:00`. Any other space ends the value.
    if (tok.size() == 10 && date_like(tok) && peek() == ' ' && is_digit(peek(1)) &&
        is_digit(peek(2)) && peek(3) == ':') {
      ++p_;
      while (is_token(peek()))
        ++p_;
      tok = s_.substr(start, p_ - start);
    }
    // Four digits and '-' start a date and two digits and ':' a local time; anything else must be
    // a number.
    if (date_like(tok) ||
        (tok.size() >= 3 && is_digit(tok[0]) && is_digit(tok[1]) && tok[2] == ':')) {
      if (!valid_datetime(tok))
        fault_at(start, "invalid date or time");
      return ValueKind::Datetime;
    }
    auto kind = number_kind(tok);
    if (!kind)
      fault_at(start, "invalid number");
    return *kind;
  }

  // Digits with single underscores between them from `i`; returns the end, or npos.
  static std::size_t digits(std::string_view t, std::size_t i, bool (*digit)(char)) {
    // Underscores must sit between two digits. "1_000" ends at 5. "1__0" stops at 1, so the caller
    // sees bytes left over. "_1" gives npos.
    if (i >= t.size() || !digit(t[i]))
      return std::string_view::npos;
    while (i < t.size()) {
      if (digit(t[i])) {
        ++i;
      } else if (t[i] == '_' && i + 1 < t.size() && digit(t[i + 1])) {
        ++i;
      } else {
        break;
      }
    }
    return i;
  }

  static bool fits(std::string_view t, unsigned base, bool negative) {
    // The magnitude may reach 2^63 only when negative, so -9223372036854775808 fits and
    // 9223372036854775808 does not.
    std::uint64_t limit =
        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + (negative ? 1u : 0u);
    std::uint64_t v = 0;
    for (char c : t) {
      if (c == '_')
        continue;
      unsigned d = is_digit(c) ? static_cast<unsigned>(c - '0')
                   : c >= 'a'  ? static_cast<unsigned>(c - 'a' + 10)
                               : static_cast<unsigned>(c - 'A' + 10);
      // Tested before multiplying, so `v` never wraps.
      if (v > (limit - d) / base)
        return false;
      v = v * base + d;
    }
    return true;
  }

  static std::optional<ValueKind> number_kind(std::string_view t) {
    std::string_view body = t;
    bool negative = false;
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
      negative = body[0] == '-';
      body.remove_prefix(1);
    }
    // `inf` and `nan` take an optional sign.
    if (body == "inf" || body == "nan")
      return ValueKind::Float;
    // `0x`, `0o` and `0b` need at least one digit after them. "0x" alone has size 2 and falls to
    // the decimal path, which refuses it.
    if (body.size() > 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'o' || body[1] == 'b')) {
      if (body.size() != t.size())
        return std::nullopt; // no sign on prefixed integers
      bool (*digit)(char) = body[1] == 'x' ? is_hex : body[1] == 'o' ? is_oct : is_bin;
      unsigned base = body[1] == 'x' ? 16 : body[1] == 'o' ? 8 : 2;
      if (digits(body, 2, digit) != body.size() || !fits(body.substr(2), base, false))
        return std::nullopt;
      return ValueKind::Integer;
    }
    auto end = digits(body, 0, is_digit);
    if (end == std::string_view::npos)
      return std::nullopt;
    // "0" and "0.5" pass and "012" fails: a leading zero must be the whole integer part.
    if (body[0] == '0' && end > 1)
      return std::nullopt; // leading zero
    // Only the integer part is range-checked, and only for integers.
    auto int_end = end;
    bool is_float = false;
    // A dot needs digits on both sides, so "1." and "1.e5" fail.
    if (end < body.size() && body[end] == '.') {
      end = digits(body, end + 1, is_digit);
      if (end == std::string_view::npos)
        return std::nullopt;
      is_float = true;
    }
    if (end < body.size() && (body[end] == 'e' || body[end] == 'E')) {
      ++end;
      if (end < body.size() && (body[end] == '+' || body[end] == '-'))
        ++end;
      end = digits(body, end, is_digit);
      if (end == std::string_view::npos)
        return std::nullopt;
      is_float = true;
    }
    if (end != body.size())
      return std::nullopt;
    if (!is_float && !fits(body.substr(0, int_end), 10, negative))
      return std::nullopt;
    if (is_float && overflows_double(body))
      return std::nullopt;
    return is_float ? ValueKind::Float : ValueKind::Integer;
  }

  // A float literal beyond the range of a double (underflow to zero is accepted, as toml++ does).
  static bool overflows_double(std::string_view t) {
    // `from_chars` takes no underscores; `t` is the body without its sign.
    std::string plain;
    for (char c : t)
      if (c != '_')
        plain += c;
    double value = 0;
    auto [end, ec] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
    // Any other result, underflow to zero included, counts as no overflow.
    if (ec != std::errc::result_out_of_range)
      return false;
    // Out of range either way: overflow when the first significant digit is at 10^0 or above.
    auto e = plain.find_first_of("eE");
    std::string_view mantissa = std::string_view(plain).substr(0, e);
    long exponent = e == std::string::npos ? 0 : std::strtol(plain.c_str() + e + 1, nullptr, 10);
    auto dot = mantissa.find('.');
    auto int_digits = static_cast<long>(dot == std::string_view::npos ? mantissa.size() : dot);
    auto digits_only = std::string(mantissa.substr(0, static_cast<std::size_t>(int_digits))) +
                       std::string(dot == std::string_view::npos ? "" : mantissa.substr(dot + 1));
    // `first` is the index of the first non-zero digit. Example "1e400": exponent 400, one integer
    // digit, first 0, so 400 >= 0 means overflow. For "0.0001e-400" first is 4, and -400 >= 4
    // fails, so it underflows and is accepted.
    auto first = static_cast<long>(digits_only.find_first_not_of('0'));
    // Compared this way round: strtol clamps a huge exponent to the long range, where adding to
    // it would overflow.
    return exponent >= first + 1 - int_digits;
  }

  static bool two(std::string_view t, std::size_t i, int& out) {
    if (i + 2 > t.size() || !is_digit(t[i]) || !is_digit(t[i + 1]))
      return false;
    // Two digits read as a number, e.g. "07" gives 7.
    out = (t[i] - '0') * 10 + (t[i + 1] - '0');
    return true;
  }

  // HH:MM:SS[.frac] from `i`; returns the end or npos.
  static std::size_t time_part(std::string_view t, std::size_t i) {
    int h, m, s;
    if (!two(t, i, h) || i + 2 >= t.size() || t[i + 2] != ':' || !two(t, i + 3, m) ||
        i + 5 >= t.size() || t[i + 5] != ':' || !two(t, i + 6, s))
      return std::string_view::npos;
    // A second of 60 is allowed; a fraction may have any number of digits, but at least one.
    if (h > 23 || m > 59 || s > 60)
      return std::string_view::npos;
    i += 8;
    if (i < t.size() && t[i] == '.') {
      auto j = i + 1;
      while (j < t.size() && is_digit(t[j]))
        ++j;
      if (j == i + 1)
        return std::string_view::npos;
      i = j;
    }
    return i;
  }

  static bool valid_datetime(std::string_view t) {
    // A local time alone must fill the whole token.
    if (t.size() >= 3 && t[2] == ':')
      return time_part(t, 0) == t.size();
    int y1, y2, mo, d;
    if (!two(t, 0, y1) || !two(t, 2, y2) || t[4] != '-' || !two(t, 5, mo) || t.size() < 10 ||
        t[7] != '-' || !two(t, 8, d))
      return false;
    // The year is read as two pairs: 2023-02-29 fails, since 2023 is no leap year.
    if (mo < 1 || mo > 12 || d < 1 || d > days_in(y1 * 100 + y2, mo))
      return false;
    if (t.size() == 10)
      return true;
    // `T`, `t` or a space separates date and time.
    if (t[10] != 'T' && t[10] != 't' && t[10] != ' ')
      return false;
    auto i = time_part(t, 11);
    if (i == std::string_view::npos)
      return false;
    if (i == t.size())
      return true;
    // `Z` or `z` must end the token.
    if ((t[i] == 'Z' || t[i] == 'z') && i + 1 == t.size())
      return true;
    int oh, om;
    // An offset is ±HH:MM and must end the token.
    return (t[i] == '+' || t[i] == '-') && two(t, i + 1, oh) && i + 3 < t.size() &&
           t[i + 3] == ':' && two(t, i + 4, om) && i + 6 == t.size() && oh <= 23 && om <= 59;
  }

  // Table semantics: which keys may be defined where.

  void define_keyval(LineIter it, std::size_t pos) {
    const auto& key = it->key;
    // Walks the dotted key prefix from the current section, making or reusing tables, then adds
    // the last part with the value's node.
    Node* table = section_;
    for (std::size_t i = 0; i + 1 < key.size(); ++i) {
      Node* m = table->find(key[i]);
      if (!m) {
        m = doc_.make(Kind::StandardTable, Origin::Dotted);
        m->section = section_;
        // `rel_path` is the prefix relative to the section and `path` is absolute; `add_member`
        // uses `rel_path` to write new lines such as `x.z = ...`.
        m->rel_path.assign(key.begin(), key.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        m->path = table->path;
        m->path.push_back(key[i]);
        table->add(key[i], m);
      } else if (m->origin == Origin::Implicit) {
        // Implied by a sub-table header only: dotted keys of this section may define it.
        m->origin = Origin::Dotted;
        // The section and `rel_path` are taken from this line, as for a new dotted table.
        m->section = section_;
        m->rel_path.assign(key.begin(), key.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      } else if (m->origin != Origin::Dotted || m->section != section_) {
        fault_at(pos, fmt::format("cannot add to '{}' with a dotted key: it is already defined",
                                  key[i]));
      }
      // Each table on the path records this line as its last, so `set` on any of them adds its
      // line below.
      m->last_line = it;
      table = m;
    }
    if (table->find(key.back()))
      fault_at(pos, fmt::format("duplicate key '{}'", key.back()));
    table->add(key.back(), pending_);
    // The section records it too, for members added straight to it.
    section_->last_line = it;
  }

  // The table that holds the last key of a header, creating implied tables on the way.
  Node* header_parent(LineIter it, std::size_t pos) {
    const auto& key = it->key;
    // A header's prefix is walked from the root, whatever the current section.
    Node* table = doc_.root;
    for (std::size_t i = 0; i + 1 < key.size(); ++i) {
      Node* m = table->find(key[i]);
      if (!m) {
        m = doc_.make(Kind::StandardTable, Origin::Implicit);
        m->path = table->path;
        m->path.push_back(key[i]);
        // An implied table records the header that first implied it, so `add_member` can insert a
        // header for it above that line.
        m->first_line = it;
        table->add(key[i], m);
      } else if (m->kind == Kind::ArrayOfTables) {
        // Through an array of tables a header reaches the latest element: `[fruit.info]` after
        // `[[fruit]]` goes into the last fruit.
        m = m->items.back();
      } else if (m->kind != Kind::StandardTable) {
        // e.g. `a = 1` and then `[a.b]`.
        fault_at(pos, fmt::format("key '{}' is already defined as a value", key[i]));
      }
      table = m;
    }
    return table;
  }

  void define_table(LineIter it, std::size_t pos) {
    Node* parent = header_parent(it, pos);
    const auto& last = it->key.back();
    Node* m = parent->find(last);
    if (!m) {
      m = doc_.make(Kind::StandardTable, Origin::Header);
      parent->add(last, m);
    } else if (m->kind == Kind::StandardTable && m->origin == Origin::Implicit) {
      // `[a.b]` followed by `[a]` is allowed once: the implied table becomes a header table.
      m->origin = Origin::Header;
    } else {
      // Faults for a second `[a]`, and for a table made by dotted keys or inline.
      fault_at(pos, fmt::format("table '{}' is defined twice", last));
    }
    m->header = it;
    m->path = it->key;
    // Key lines from here on go into this table.
    section_ = m;
  }

  void define_array_table(LineIter it, std::size_t pos) {
    Node* parent = header_parent(it, pos);
    const auto& last = it->key.back();
    Node* array = parent->find(last);
    if (!array) {
      array = doc_.make(Kind::ArrayOfTables, Origin::Header);
      parent->add(last, array);
    } else if (array->kind != Kind::ArrayOfTables) {
      fault_at(pos, fmt::format("'{}' is already defined and is no array of tables", last));
    }
    // Each `[[name]]` line makes a new element and makes it the section.
    Node* element = doc_.make(Kind::StandardTable, Origin::ArrayElement);
    element->header = it;
    element->path = it->key;
    array->items.push_back(element);
    section_ = element;
  }
};

} // namespace

bool valid_utf8(std::string_view text) {
  return bramix::text::is_valid_utf8(text);
}

Result<std::unique_ptr<Impl>> parse(std::string_view text) {
  // The document is built fresh for each call; on a fault it is dropped and only the message is
  // returned.
  auto doc = std::make_unique<Impl>();
  try {
    Parser(text, *doc).run();
  } catch (const Fault& f) {
    std::size_t line = 1, column = 1;
    // Lines count the line feeds before the fault. Columns count code points by skipping UTF-8
    // continuation bytes, so `é` is one column.
    for (std::size_t i = 0; i < f.pos && i < text.size(); ++i) {
      if (text[i] == '\n') {
        ++line;
        column = 1;
      } else if ((static_cast<unsigned char>(text[i]) & 0xc0) != 0x80) {
        ++column;
      }
    }
    return fail(fmt::format("TOML parse error at line {}, column {}: {}", line, column, f.message));
  }
  return doc;
}

} // namespace bramix::toml_edit::detail
