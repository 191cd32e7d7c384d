#pragma once

// A TOML document that can be edited without disturbing its layout.
//
// Parsing keeps every byte: writing an unedited document back gives the text it was parsed from.
// An edit changes only the text of one value (or adds one line); the white space and comments
// around the value, and every other line, stay as they were.
//
//   auto doc = toml_edit::Document::parse(text);              // Result<Document>
//   if (!doc) return fail(doc.error());                         // "... at line L, column C: ..."
//   auto deps = doc->root().get("dependencies");
//   if (deps && deps->is_standard_table()) {
//     auto entry = deps->get("serde");
//     if (entry && entry->is_string())                          // serde = "1.0"   # pinned
//       entry->replace("1.0.219");                              // serde = "1.0.219"   # pinned
//     else if (entry && entry->is_inline_table()) {             // serde = { version = "1" }
//       if (auto v = entry->get("version")) v->replace("1.0.219");
//     } else if (entry && entry->is_standard_table())           // [dependencies.serde]
//       entry->set("version", "1.0.219");                       // adds the line when missing
//   }
//   if (auto reqs = doc->root().find({"project", "dependencies"}); reqs && reqs->is_array())
//     for (auto& item : reqs->items())
//       if (auto s = item.string_value()) item.replace(*s + ",<3");
//   write(doc->to_string());
//
// An `Item` is a handle into its document: it stays valid across edits and moves of the
// `Document`, and must not outlive it.

#include "platform/error.hpp"

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bramix::toml_edit {

namespace detail {
struct Impl;
struct Node;
} // namespace detail

// What an item is, as written. A standard table is a `[header]` table, the root, an element of
// an array of tables, or a table implied by dotted keys or by sub-table headers.
enum class Kind {
  StandardTable,
  InlineTable,
  ArrayOfTables,
  Array,
  String,
  Integer,
  Float,
  Boolean,
  Datetime,
};

struct Member;

// A handle to one table, array or value of a document.
class Item {
public:
  Kind kind() const;
  bool is_standard_table() const { return kind() == Kind::StandardTable; }
  bool is_inline_table() const { return kind() == Kind::InlineTable; }
  // A standard or an inline table.
  bool is_table() const { return is_standard_table() || is_inline_table(); }
  bool is_array() const { return kind() == Kind::Array; }
  bool is_array_of_tables() const { return kind() == Kind::ArrayOfTables; }
  bool is_string() const { return kind() == Kind::String; }

  // The decoded text of a string; absent for any other kind.
  std::optional<std::string> string_value() const;

  // Tables: the member under `key` (exact, byte-wise); absent when missing or not a table.
  std::optional<Item> get(std::string_view key) const;
  // Tables: follows nested members; absent when any step is missing. An empty path is this item.
  std::optional<Item> find(std::initializer_list<std::string_view> path) const;
  // Tables: the direct members in the order their first line appears in the document, whether
  // written as `key = value`, as dotted keys or as `[table.sub]` headers. Empty for non-tables.
  std::vector<Member> members() const;
  // Arrays: the items in order; arrays of tables: their tables. Empty for anything else.
  std::vector<Item> items() const;

  // Scalar values (strings, numbers, booleans, dates), array items and inline-table members
  // alike: replaces the value's own text by a basic string holding `text`; the white space,
  // comments and commas around it are kept. Fails for tables and arrays and for `text` that is
  // not valid UTF-8.
  Result<> replace(std::string_view text);

  // Standard tables: replaces member `key` as `replace` does, or, when missing, adds the line
  // `key = "text"` after the last line that defines a member of this table (dotted-key tables
  // get the line with their dotted prefix; a table implied only by sub-table headers gets its
  // own header). Inline tables: replaces an existing member only. Fails for anything else and
  // when the member is not a scalar value.
  Result<> set(std::string_view key, std::string_view text);

private:
  friend class Document;
  friend struct detail::Impl;
  Item(detail::Impl* doc, detail::Node* node) : doc_(doc), node_(node) {}
  detail::Impl* doc_;
  detail::Node* node_;
};

// One member of a table: its key (decoded) and its item.
struct Member {
  std::string key;
  Item item;
};

// A parsed document; owns everything its items refer to.
class Document {
public:
  // Parses TOML 1.0. Invalid input gives an error naming the line and column (both from 1).
  static Result<Document> parse(std::string_view text);

  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  ~Document();

  // The root table.
  Item root();
  // The document's text: the parsed bytes with the edits applied.
  std::string to_string() const;

private:
  explicit Document(std::unique_ptr<detail::Impl> impl);
  std::unique_ptr<detail::Impl> impl_;
};

// `text` as a TOML basic string with its quotes; quotes, backslashes and control characters are
// escaped. `text` must be valid UTF-8.
std::string basic_string(std::string_view text);

} // namespace bramix::toml_edit
