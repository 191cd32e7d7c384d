#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bramix::plugins::github_actions {

struct YamlNode;
// Nodes are shared: an alias stands for the very node its anchor names, so no alias copies.
using YamlNodePtr = std::shared_ptr<const YamlNode>;

// One node of a YAML document as read from the parser's events. Only what the workflow walk can
// reach is kept (the document's `jobs`, each job, its `uses` and `steps`, each step that is a
// mapping and its `uses`, wherever aliases put them); any other node keeps its kind, tag and
// counts but neither its text nor its children.
struct YamlNode {
  enum class Kind : std::uint8_t { Null, Scalar, Sequence, Mapping };
  Kind kind = Kind::Null;
  // An explicit tag other than the non-specific "!".
  bool tagged = false;
  // The text of a scalar that is a mapping key or a `uses` value.
  std::string text;
  // A sequence's items; a mapping's keys and values, alternating (key, value, key, value...).
  // Only the items and entries the walk can read.
  std::vector<YamlNodePtr> children;
  // Nodes of the tree below and including this one, with every alias counted in full.
  std::size_t expanded = 1;
  // Levels of the tree below and including this one, aliases followed.
  std::size_t height = 1;

  bool is_text() const { return kind == Kind::Scalar; }
};

// The single document of `text`, or none when the text is not valid YAML by these rules: a
// parser error, no document or several, two equal text keys in one mapping, an alias to a node
// not yet complete, a tree more than 256 levels deep, or one whose aliases expand it to more
// than 16 nodes per byte of text (plus 4096), so a small file cannot stand for a huge tree.
std::optional<YamlNodePtr> load_single_document(std::string_view text);

} // namespace bramix::plugins::github_actions
