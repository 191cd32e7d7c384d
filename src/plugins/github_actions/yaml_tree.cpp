#include "plugins/github_actions/yaml_tree.hpp"

#include <yaml.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

namespace bramix::plugins::github_actions {

namespace {

constexpr std::size_t MAX_HEIGHT = 256;

// The libyaml event parser over one text, released with the value.
class Parser {
public:
  explicit Parser(std::string_view text) : ready_(yaml_parser_initialize(&parser_) != 0) {
    if (ready_)
      yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()),
                                   text.size());
  }
  ~Parser() {
    if (ready_)
      yaml_parser_delete(&parser_);
  }
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  // The next event; false on a parser error.
  bool next(yaml_event_t& event) { return ready_ && yaml_parser_parse(&parser_, &event) != 0; }

private:
  yaml_parser_t parser_{};
  bool ready_;
};

// One parser event, released with the value.
struct Event {
  yaml_event_t raw{};
  Event() = default;
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  ~Event() { yaml_event_delete(&raw); }
};

std::string as_text(const yaml_char_t* chars) {
  return chars == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(chars));
}

bool explicit_tag(const yaml_char_t* tag) {
  return tag != nullptr && std::strcmp(reinterpret_cast<const char*>(tag), "!") != 0;
}

// A plain scalar without a tag whose text is one of YAML's spellings of null.
bool is_null_scalar(const yaml_event_t& event) {
  const auto& scalar = event.data.scalar;
  if (scalar.tag != nullptr || scalar.style != YAML_PLAIN_SCALAR_STYLE)
    return false;
  std::string_view text(reinterpret_cast<const char*>(scalar.value), scalar.length);
  return text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL";
}

// Where the workflow walk may read a node, as a set of bits. Only a node with a place keeps its
// contents: the rest of a large file is checked and counted, then dropped, so memory follows
// what the walk can reach rather than the size of the file.
using Places = std::uint8_t;
constexpr Places ROOT = 1, JOBS = 2, JOB = 4, STEPS = 8, STEP = 16, USES = 32, KEY = 64;
// A collection whose children the walk may read.
constexpr Places WITH_CHILDREN = ROOT | JOBS | JOB | STEPS | STEP;
// An anchored node: an alias may put it in any place below the root.
constexpr Places ANYWHERE = JOBS | JOB | STEPS | STEP | USES | KEY;

// The places of a mapping's value under `key`, given the mapping's places.
Places value_places(Places mapping, std::string_view key) {
  Places out = 0;
  if ((mapping & ROOT) && key == "jobs")
    out |= JOBS;
  if (mapping & JOBS)
    out |= JOB;
  if ((mapping & (JOB | STEP)) && key == "uses")
    out |= USES;
  if ((mapping & JOB) && key == "steps")
    out |= STEPS;
  return out;
}

// A collection being read: its node and places, its anchor, the entries added so far, and for a
// mapping the text keys seen so far and the last key.
struct Frame {
  std::shared_ptr<YamlNode> node;
  Places places = 0;
  std::string anchor;
  std::size_t entries = 0;
  std::unordered_set<std::string> keys;
  std::string last_key;
  YamlNodePtr pending_key;
};

// Builds the tree from the events, checking the rules as it goes; any breach makes the whole
// text invalid.
class Builder {
public:
  explicit Builder(std::size_t budget) : budget_(budget) {}

  // Takes one event other than the stream's end; false when the text is invalid.
  bool take(const yaml_event_t& event) {
    switch (event.type) {
    case YAML_DOCUMENT_START_EVENT:
      return ++documents_ == 1;
    case YAML_SCALAR_EVENT:
      return scalar(event);
    case YAML_ALIAS_EVENT:
      return alias(as_text(event.data.alias.anchor));
    case YAML_SEQUENCE_START_EVENT:
      return open(YamlNode::Kind::Sequence, event.data.sequence_start.anchor,
                  event.data.sequence_start.tag);
    case YAML_MAPPING_START_EVENT:
      return open(YamlNode::Kind::Mapping, event.data.mapping_start.anchor,
                  event.data.mapping_start.tag);
    case YAML_SEQUENCE_END_EVENT:
    case YAML_MAPPING_END_EVENT:
      return close();
    default:
      return true;
    }
  }

  // The document's root once the stream has ended; none without exactly one document.
  std::optional<YamlNodePtr> result() const {
    if (documents_ != 1 || !root_)
      return std::nullopt;
    return root_;
  }

private:
  // The places of the next node, from the collection it goes into.
  Places next_places(const yaml_char_t* anchor) const {
    Places out = ROOT;
    if (!stack_.empty()) {
      const Frame& parent = stack_.back();
      bool is_key = parent.node->kind == YamlNode::Kind::Mapping && parent.entries % 2 == 0;
      if (!(parent.places & WITH_CHILDREN))
        out = 0;
      else if (is_key)
        out = KEY;
      else if (parent.node->kind == YamlNode::Kind::Mapping)
        out = value_places(parent.places, parent.last_key);
      else
        out = (parent.places & STEPS) ? STEP : 0;
    }
    return anchor != nullptr ? out | ANYWHERE : out;
  }

  bool scalar(const yaml_event_t& event) {
    const auto& data = event.data.scalar;
    std::string_view text(reinterpret_cast<const char*>(data.value), data.length);
    auto node = std::make_shared<YamlNode>();
    node->kind = is_null_scalar(event) ? YamlNode::Kind::Null : YamlNode::Kind::Scalar;
    node->tagged = explicit_tag(data.tag);
    if (next_places(data.anchor) & (USES | KEY))
      node->text = text;
    remember(as_text(data.anchor), node);
    return add(node, text);
  }

  bool alias(const std::string& anchor) {
    auto it = anchors_.find(anchor);
    return it != anchors_.end() && add(it->second, it->second->text);
  }

  bool open(YamlNode::Kind kind, const yaml_char_t* anchor, const yaml_char_t* tag) {
    if (stack_.size() >= MAX_HEIGHT)
      return false;
    auto node = std::make_shared<YamlNode>();
    node->kind = kind;
    node->tagged = explicit_tag(tag);
    Places places = next_places(anchor);
    stack_.push_back(Frame{std::move(node), places, as_text(anchor), 0, {}, {}, {}});
    return true;
  }

  bool close() {
    if (stack_.empty())
      return false;
    Frame frame = std::move(stack_.back());
    stack_.pop_back();
    remember(frame.anchor, frame.node);
    return add(frame.node, {});
  }

  // An anchor names its node only once the node is complete, so no node can hold itself.
  void remember(const std::string& anchor, const YamlNodePtr& node) {
    if (!anchor.empty())
      anchors_[anchor] = node;
  }

  // Adds a finished node to the open collection; `text` is a scalar's text, kept or not.
  bool add(const YamlNodePtr& node, std::string_view text) {
    if (stack_.empty()) {
      root_ = node;
      return node->expanded <= budget_;
    }
    Frame& parent = stack_.back();
    YamlNode& into = *parent.node;
    into.expanded += node->expanded;
    into.height = std::max(into.height, node->height + 1);
    if (into.expanded > budget_ || into.height > MAX_HEIGHT)
      return false;
    bool is_key = into.kind == YamlNode::Kind::Mapping && parent.entries % 2 == 0;
    ++parent.entries;
    if (is_key && node->is_text()) {
      if (!parent.keys.emplace(text).second)
        return false;
      parent.last_key = text;
    } else if (is_key) {
      parent.last_key.clear();
    }
    keep(parent, node, is_key);
    return true;
  }

  // Keeps in the collection only what the walk can read there: the mapping items of steps, and
  // the entries of a mapping whose value has a place (the key waits until its value is known).
  static void keep(Frame& parent, const YamlNodePtr& node, bool is_key) {
    YamlNode& into = *parent.node;
    if (into.kind == YamlNode::Kind::Sequence) {
      if ((parent.places & STEPS) && node->kind == YamlNode::Kind::Mapping)
        into.children.push_back(node);
    } else if (is_key) {
      parent.pending_key = node;
    } else if (value_places(parent.places, parent.last_key) != 0) {
      into.children.push_back(std::move(parent.pending_key));
      into.children.push_back(node);
    }
  }

  std::size_t budget_;
  std::size_t documents_ = 0;
  std::vector<Frame> stack_;
  std::unordered_map<std::string, YamlNodePtr> anchors_;
  std::optional<YamlNodePtr> root_;
};

} // namespace

std::optional<YamlNodePtr> load_single_document(std::string_view text) {
  Parser parser(text);
  Builder builder(16 * text.size() + 4096);
  for (;;) {
    Event event;
    if (!parser.next(event.raw))
      return std::nullopt;
    if (event.raw.type == YAML_STREAM_END_EVENT)
      return builder.result();
    if (!builder.take(event.raw))
      return std::nullopt;
  }
}

} // namespace bramix::plugins::github_actions
