#pragma once

// The lossless syntax tree behind `Document`: lines and values keep their exact bytes, and a
// table tree on top of them points back into those lines for navigation and edits.

#include "platform/toml_edit/document.hpp"

#include <deque>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace bramix::toml_edit::detail {

struct Value;

// One item of an array: `before` value `after` [","].
struct ArrayEntry {
  std::string before; // white space, line breaks and comments before the value
  std::unique_ptr<Value> value;
  std::string after; // the same between the value and its comma or the closing bracket
  bool comma = false;
};

// One member of an inline table: `before` key `eq` value `after` [","].
struct InlineEntry {
  std::string before;
  std::string key_raw; // the key as written, dots and inner spaces included
  std::vector<std::string> key;
  std::string eq; // "=" with the spaces around it
  std::unique_ptr<Value> value;
  std::string after;
  bool comma = false;
};

enum class ValueKind { String, Integer, Float, Boolean, Datetime, Array, InlineTable };

struct Value {
  ValueKind kind = ValueKind::String;
  std::string raw;     // scalars: the exact text
  std::string decoded; // strings: the decoded text
  std::vector<ArrayEntry> array;
  std::vector<InlineEntry> table;
  std::string tail; // arrays and inline tables: what stands before the closing bracket
};

enum class LineType { Trivia, KeyValue, Header, ArrayHeader };

// One line of the document (a key-value line may run over several lines through its value).
struct Line {
  LineType type = LineType::Trivia;
  std::string indent;
  std::string key_raw; // key-value: the key as written; headers: the whole bracketed text
  std::vector<std::string> key;
  std::string eq;
  std::unique_ptr<Value> value;
  std::string trailing; // white space and comment after the content
  std::string newline;  // "\n", "\r\n", or empty on a last line without one
};

using LineIter = std::list<Line>::iterator;

enum class Origin { Root, Header, ArrayElement, Dotted, Implicit, Inline, Value };

struct Node;

struct NodeMember {
  std::string key;
  Node* node;
};

struct Node {
  Kind kind = Kind::StandardTable;
  Origin origin = Origin::Value;
  Value* value = nullptr; // the value's text, for nodes that stand for a value
  std::vector<NodeMember> members;
  std::unordered_map<std::string, std::size_t> index; // key -> position in members
  std::vector<Node*> items;                           // arrays and arrays of tables
  bool static_array = false;                          // an array value, not `[[...]]`

  // Standard tables: where their lines are, for adding members.
  std::vector<std::string> path; // keys from the root (headers and implied tables)
  std::optional<LineIter> header;
  std::optional<LineIter> last_line;  // the last key-value line that defines a member
  std::optional<LineIter> first_line; // implied tables: the first header inside them
  Node* section = nullptr;            // dotted tables: the table whose section holds them
  std::vector<std::string> rel_path;  // dotted tables: keys from `section`

  Node* find(const std::string& key) const {
    auto it = index.find(key);
    return it == index.end() ? nullptr : members[it->second].node;
  }
  void add(std::string key, Node* node) {
    index.emplace(key, members.size());
    members.push_back({std::move(key), node});
  }
};

struct Impl {
  std::string bom;
  std::list<Line> lines;
  std::deque<Node> nodes;
  Node* root = nullptr;
  std::string newline = "\n"; // the document's first line break, for added lines

  Node* make(Kind kind, Origin origin) {
    nodes.emplace_back();
    nodes.back().kind = kind;
    nodes.back().origin = origin;
    return &nodes.back();
  }
};

// Builds the tree of `text`; fails with the line and column of the first fault.
Result<std::unique_ptr<Impl>> parse(std::string_view text);

// Appends the exact text of a value.
void write_value(const Value& value, std::string& out);

// True when `text` is well-formed UTF-8 (no surrogates, no overlong forms).
bool valid_utf8(std::string_view text);

// A key segment as TOML: bare when it can be, else a basic string.
std::string key_text(std::string_view key);

} // namespace bramix::toml_edit::detail
