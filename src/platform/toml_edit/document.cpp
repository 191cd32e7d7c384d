/*
 * Edits a parsed TOML document by rewriting the stored pieces of text rather than printing values
 * anew. The document (`Impl`) holds a sequence of lines and a tree of nodes. Each line is split
 * into indent, raw key or header, `=` text, value, trailing text and line break. The nodes map
 * keys to tables and values, and a scalar node points at the `Value` inside its line. `Item` pairs
 * the document with one node: reads walk node members and items, `replace` rewrites one value's
 * raw and decoded text, and `set` either replaces a member or calls `add_member`, which inserts a
 * line and repoints the nodes' line iterators. `to_string` concatenates every line's pieces in
 * order.
 */
#include "platform/toml_edit/document.hpp"

#include "platform/toml_edit/tree.hpp"

#include <fmt/format.h>

namespace bramix::toml_edit {

using detail::Impl;
using detail::Line;
using detail::LineIter;
using detail::LineType;
using detail::Node;
using detail::Origin;

namespace detail {

// Arrays and inline tables are written from their entries, each entry with the white space and
// comments before and after it and its comma, so a replaced element changes only its own `raw`.
void write_value(const Value& value, std::string& out) {
  switch (value.kind) {
  case ValueKind::Array:
    out += '[';
    for (const auto& e : value.array) {
      out += e.before;
      write_value(*e.value, out);
      out += e.after;
      if (e.comma)
        out += ',';
    }
    out += value.tail;
    out += ']';
    break;
  case ValueKind::InlineTable:
    out += '{';
    for (const auto& e : value.table) {
      out += e.before;
      out += e.key_raw;
      out += e.eq;
      write_value(*e.value, out);
      out += e.after;
      if (e.comma)
        out += ',';
    }
    out += value.tail;
    out += '}';
    break;
  default:
    out += value.raw;
  }
}

// A key is bare only when it is non-empty and every byte is a letter, a digit, '_' or '-'.
// Otherwise it is quoted: "a b" becomes "\"a b\"" and the empty key "\"\"".
std::string key_text(std::string_view key) {
  bool bare = !key.empty();
  for (char c : key)
    bare = bare && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                    c == '_' || c == '-');
  return bare ? std::string(key) : basic_string(key);
}

} // namespace detail

namespace {

// Only nodes with a `Value` can be rewritten; tables made by dotted keys or headers have none.
bool is_scalar(const Node* node) {
  switch (node->kind) {
  case Kind::String:
  case Kind::Integer:
  case Kind::Float:
  case Kind::Boolean:
  case Kind::Datetime:
    return node->value != nullptr;
  default:
    return false;
  }
}

// Example: {"a", "b c"} gives `a."b c"`.
std::string joined_key(const std::vector<std::string>& key) {
  std::string out;
  for (const auto& k : key) {
    if (!out.empty())
      out += '.';
    out += detail::key_text(k);
  }
  return out;
}

// The new line has " = ", its value's raw text is the quoted form of `text` and its decoded text
// is `text` itself; the insert functions set `newline`.
Line key_value_line(std::vector<std::string> key, std::string_view text, std::string indent) {
  Line line;
  line.type = LineType::KeyValue;
  line.indent = std::move(indent);
  line.key_raw = joined_key(key);
  line.key = std::move(key);
  line.eq = " = ";
  line.value = std::make_unique<detail::Value>();
  line.value->kind = detail::ValueKind::String;
  line.value->raw = basic_string(text);
  line.value->decoded = std::string(text);
  return line;
}

// Inserts `line` after `after`, taking over its line break; a last line without one gets the
// document's line break and the new line ends the document the same way.
LineIter insert_after(Impl& doc, LineIter after, Line line) {
  // Example: the text "a = 1" without a final break. Adding after it gives "a = 1", the document's
  // break, then the new line without a break, so the text still ends as it did.
  if (after->newline.empty()) {
    after->newline = doc.newline;
    line.newline.clear();
  } else {
    line.newline = after->newline;
  }
  return doc.lines.insert(std::next(after), std::move(line));
}

// At the end of a non-empty document this uses `insert_after`, so the last line's missing break is
// handled there.
LineIter insert_before(Impl& doc, LineIter pos, Line line) {
  if (pos == doc.lines.end()) {
    if (doc.lines.empty()) {
      line.newline = doc.newline;
      return doc.lines.insert(pos, std::move(line));
    }
    return insert_after(doc, std::prev(pos), std::move(line));
  }
  line.newline = doc.newline;
  return doc.lines.insert(pos, std::move(line));
}

// Where the root's first key line goes when it has none: above the first header and the
// comment lines right above it (they describe that header).
LineIter root_insertion_point(Impl& doc) {
  // Example: "# top", a blank line, "# about a", "[a]". The walk stops at `[a]`, then steps back
  // over "# about a" and stops at the blank line, whose `trailing` is empty. The new key goes
  // between the blank line and that comment. With no header at all the result is the end.
  auto it = doc.lines.begin();
  while (it != doc.lines.end() && it->type != LineType::Header && it->type != LineType::ArrayHeader)
    ++it;
  while (it != doc.lines.begin() && it != doc.lines.end()) {
    auto prev = std::prev(it);
    if (prev->type != LineType::Trivia || prev->trailing.empty())
      break;
    it = prev;
  }
  return it;
}

// Every node whose last line was `old_line` now ends at `new_line`. For a dotted table these are
// the table itself, its dotted parents and its section, so later additions to any of them go below
// the new line.
void moved_last_line(Impl& doc, std::optional<LineIter> old_line, LineIter new_line) {
  if (!old_line)
    return;
  for (auto& n : doc.nodes)
    if (n.last_line == old_line)
      n.last_line = new_line;
}

// `set` has already checked that `key` and `text` are UTF-8 and that `key` is missing. The line
// goes where the table's kind of definition asks, and the key is registered last.
Result<> add_member(Impl& doc, Node* table, std::string_view key, std::string_view text) {
  auto node = doc.make(Kind::String, Origin::Value);
  switch (table->origin) {
  case Origin::Dotted: {
    // Example: in `[t]` with the line `x.y = 1`, adding `z` to `x` writes `x.z = "text"` right
    // after that line, with the same indent, since `rel_path` of `x` is {"x"}.
    auto full = table->rel_path;
    full.emplace_back(key);
    auto at = *table->last_line;
    auto line = insert_after(doc, at, key_value_line(std::move(full), text, at->indent));
    moved_last_line(doc, at, line);
    node->value = line->value.get();
    break;
  }
  case Origin::Root:
  case Origin::Header:
  case Origin::ArrayElement: {
    LineIter line;
    if (table->last_line) {
      // After the table's last member line, with that line's indent.
      auto at = *table->last_line;
      line = insert_after(doc, at, key_value_line({std::string(key)}, text, at->indent));
      moved_last_line(doc, at, line);
    } else if (table->header) {
      // A header table without members yet gets the line right below its header.
      auto at = *table->header;
      line = insert_after(doc, at, key_value_line({std::string(key)}, text, at->indent));
    } else {
      // The root without key lines gets the line above the first header, unindented.
      line = insert_before(doc, root_insertion_point(doc),
                           key_value_line({std::string(key)}, text, {}));
    }
    table->last_line = line;
    node->value = line->value.get();
    break;
  }
  case Origin::Implicit: {
    // A table implied only by headers, such as `a.b` for `[a.b.c]`: a `[a.b]` header and then the
    // key line are inserted above the first header that implied it.
    auto at = *table->first_line;
    Line header;
    header.type = LineType::Header;
    header.key = table->path;
    header.key_raw = "[" + joined_key(table->path) + "]";
    auto header_line = insert_before(doc, at, std::move(header));
    auto line = insert_before(doc, at, key_value_line({std::string(key)}, text, {}));
    // Other implied tables that pointed at the same line, such as `a` for `[a.b.c]`, now point at
    // the new header, so a header added for them later goes above this one.
    for (auto& n : doc.nodes)
      if (n.origin == Origin::Implicit && n.first_line == at)
        n.first_line = header_line;
    // From now on the table counts as a header table, so further members follow its last line.
    table->origin = Origin::Header;
    table->header = header_line;
    table->last_line = line;
    node->value = line->value.get();
    break;
  }
  default:
    return fail(fmt::format("cannot add member '{}' to this table", key));
  }
  table->add(std::string(key), node);
  return {};
}

} // namespace

std::string basic_string(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
    case '"':
      out += "\\\"";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\b':
      out += "\\b";
      break;
    case '\t':
      out += "\\t";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\f':
      out += "\\f";
      break;
    case '\r':
      out += "\\r";
      break;
    default:
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
        out += fmt::format("\\u{:04X}", static_cast<unsigned>(static_cast<unsigned char>(c)));
      else
        out += c;
    }
  }
  out += '"';
  return out;
}

Kind Item::kind() const {
  return node_->kind;
}

std::optional<std::string> Item::string_value() const {
  // Absent for every kind but a string that has a value.
  if (node_->kind != Kind::String || !node_->value)
    return std::nullopt;
  return node_->value->decoded;
}

std::optional<Item> Item::get(std::string_view key) const {
  if (!is_table())
    return std::nullopt;
  // The key is one exact member name: "a.b" is looked up as one key, not as a path.
  Node* m = node_->find(std::string(key));
  if (!m)
    return std::nullopt;
  return Item(doc_, m);
}

std::optional<Item> Item::find(std::initializer_list<std::string_view> path) const {
  // Starts at this item, so an empty path returns it; each step needs a table, since `get` gives
  // nothing for anything else.
  std::optional<Item> at = *this;
  for (auto key : path) {
    at = at->get(key);
    if (!at)
      return std::nullopt;
  }
  return at;
}

std::vector<Member> Item::members() const {
  std::vector<Member> out;
  if (!is_table())
    return out;
  // Listed in the node's member order, which follows the order in which the parser added the keys.
  out.reserve(node_->members.size());
  for (const auto& m : node_->members)
    out.push_back({m.key, Item(doc_, m.node)});
  return out;
}

std::vector<Item> Item::items() const {
  std::vector<Item> out;
  // Arrays give their element values; arrays of tables give one table per `[[...]]` header.
  if (!is_array() && !is_array_of_tables())
    return out;
  out.reserve(node_->items.size());
  for (Node* n : node_->items)
    out.push_back(Item(doc_, n));
  return out;
}

Result<> Item::replace(std::string_view text) {
  if (!is_scalar(node_))
    return fail("only a string, number, boolean or date value can be replaced");
  if (!detail::valid_utf8(text))
    return fail("a TOML string must be valid UTF-8");
  // Value and node both become strings: `port = 80` replaced by "81" reads `port = "81"`, and
  // `is_string()` is then true.
  node_->value->kind = detail::ValueKind::String;
  node_->value->raw = basic_string(text);
  node_->value->decoded = std::string(text);
  node_->kind = Kind::String;
  return {};
}

Result<> Item::set(std::string_view key, std::string_view text) {
  if (!is_table())
    return fail(fmt::format("cannot set '{}': not a table", key));
  if (auto member = get(key)) {
    if (!is_scalar(member->node_))
      return fail(fmt::format("cannot set '{}': it holds a table or an array", key));
    // An existing member is replaced where it is written: on its own line, in an inline table or
    // under a dotted key.
    return member->replace(text);
  }
  // Checked only after the lookup, so existing members of an inline table can still be replaced.
  if (is_inline_table())
    return fail(fmt::format("cannot add '{}' to an inline table", key));
  // The key is checked too, since `add_member` writes it into the new line.
  if (!detail::valid_utf8(text) || !detail::valid_utf8(key))
    return fail("a TOML string must be valid UTF-8");
  return add_member(*doc_, node_, key, text);
}

Document::Document(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

Result<Document> Document::parse(std::string_view text) {
  auto impl = detail::parse(text);
  // Parse errors pass through as they are, with their line and column.
  if (!impl)
    return fail(std::move(impl.error()));
  return Document(std::move(*impl));
}

Item Document::root() {
  return Item(impl_.get(), impl_->root);
}

std::string Document::to_string() const {
  // The leading bytes kept apart by the parser go first. Each line is then written as its indent,
  // its raw key or whole header, its `=` text and value for key lines, its trailing white space
  // and comment, and its line break.
  std::string out = impl_->bom;
  for (const auto& line : impl_->lines) {
    out += line.indent;
    out += line.key_raw;
    if (line.type == LineType::KeyValue) {
      out += line.eq;
      detail::write_value(*line.value, out);
    }
    out += line.trailing;
    out += line.newline;
  }
  return out;
}

} // namespace bramix::toml_edit
