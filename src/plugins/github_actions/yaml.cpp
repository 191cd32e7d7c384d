#include "plugins/github_actions/yaml.hpp"

#include "platform/text.hpp"

#include <set>
#include <string>

namespace bramix::plugins::github_actions {

namespace {

// Whether the node carries an explicit tag ("?" and "!" are the parser's non-specific marks).
bool is_tagged(const YAML::Node& node) {
  const auto& tag = node.Tag();
  return !tag.empty() && tag != "?" && tag != "!";
}

// Checks the whole tree once: a mapping with two equal scalar keys makes the document invalid,
// as the YAML rules say, and so does a tree that aliases blow up far beyond the size of its text
// (each alias is walked in full, so a few lines of nested aliases could otherwise keep the walk
// busy for hours).
class DocumentCheck {
public:
  explicit DocumentCheck(std::size_t text_size) : budget_(16 * text_size + 4096) {}

  // True when the tree has no duplicate key and stays within the node budget.
  bool valid(const YAML::Node& node) {
    if (budget_ == 0)
      return false;
    --budget_;
    if (node.IsSequence()) {
      for (const auto& item : node)
        if (!valid(item))
          return false;
    } else if (node.IsMap()) {
      std::set<std::string> keys;
      for (const auto& entry : node) {
        if (entry.first.IsScalar() && !keys.insert(entry.first.Scalar()).second)
          return false;
        if (!valid(entry.second))
          return false;
      }
    }
    return true;
  }

private:
  std::size_t budget_;
};

void add_ref(const std::optional<YAML::Node>& value, std::vector<ActionRef>& out) {
  if (!value || !value->IsScalar())
    return;
  if (auto ref = parse_action_ref(value->Scalar()))
    out.push_back(std::move(*ref));
}

std::vector<ActionRef> document_refs(const YAML::Node& doc) {
  std::vector<ActionRef> out;
  if (is_tagged(doc))
    return out;
  auto jobs = mapping_get(doc, "jobs");
  if (!jobs || !jobs->IsMap())
    return out;
  for (const auto& job_entry : *jobs) {
    const auto& job = job_entry.second;
    if (is_tagged(job))
      continue;
    add_ref(mapping_get(job, "uses"), out);
    auto steps = mapping_get(job, "steps");
    if (!steps || !steps->IsSequence())
      continue;
    for (const auto& step : *steps) {
      if (is_tagged(step) || !step.IsMap())
        continue;
      add_ref(mapping_get(step, "uses"), out);
    }
  }
  return out;
}

std::vector<ActionRef> line_refs(std::string_view text) {
  std::vector<ActionRef> out;
  for (auto line : text::split_lines(text))
    if (auto ref = parse_uses_value(line))
      out.push_back(std::move(*ref));
  return out;
}

} // namespace

std::optional<YAML::Node> mapping_get(const YAML::Node& value, std::string_view key) {
  if (!value.IsMap())
    return std::nullopt;
  for (const auto& entry : value)
    if (entry.first.IsScalar() && entry.first.Scalar() == key)
      return entry.second;
  return std::nullopt;
}

std::vector<ActionRef> workflow_refs(std::string_view text) {
  std::vector<YAML::Node> docs;
  try {
    docs = YAML::LoadAll(std::string(text));
  } catch (const std::exception&) {
    return line_refs(text);
  }
  if (docs.size() != 1 || !DocumentCheck(text.size()).valid(docs.front()))
    return line_refs(text);
  return document_refs(docs.front());
}

} // namespace bramix::plugins::github_actions
