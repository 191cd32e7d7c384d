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

// A collection being read: its node, its anchor, and for a mapping the text keys seen so far.
struct Frame {
  std::shared_ptr<YamlNode> node;
  std::string anchor;
  std::unordered_set<std::string> keys;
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
  bool scalar(const yaml_event_t& event) {
    auto node = std::make_shared<YamlNode>();
    const auto& data = event.data.scalar;
    node->kind = is_null_scalar(event) ? YamlNode::Kind::Null : YamlNode::Kind::Scalar;
    node->tagged = explicit_tag(data.tag);
    node->text.assign(reinterpret_cast<const char*>(data.value), data.length);
    remember(as_text(data.anchor), node);
    return add(node);
  }

  bool alias(const std::string& anchor) {
    auto it = anchors_.find(anchor);
    return it != anchors_.end() && add(it->second);
  }

  bool open(YamlNode::Kind kind, const yaml_char_t* anchor, const yaml_char_t* tag) {
    if (stack_.size() >= MAX_HEIGHT)
      return false;
    auto node = std::make_shared<YamlNode>();
    node->kind = kind;
    node->tagged = explicit_tag(tag);
    stack_.push_back(Frame{std::move(node), as_text(anchor), {}});
    return true;
  }

  bool close() {
    if (stack_.empty())
      return false;
    Frame frame = std::move(stack_.back());
    stack_.pop_back();
    remember(frame.anchor, frame.node);
    return add(frame.node);
  }

  // An anchor names its node only once the node is complete, so no node can hold itself.
  void remember(const std::string& anchor, const YamlNodePtr& node) {
    if (!anchor.empty())
      anchors_[anchor] = node;
  }

  bool add(const YamlNodePtr& node) {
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
    bool is_key = into.kind == YamlNode::Kind::Mapping && into.children.size() % 2 == 0;
    if (is_key && node->is_text() && !parent.keys.insert(node->text).second)
      return false;
    into.children.push_back(node);
    return true;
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
