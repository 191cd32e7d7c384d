/*
 * Collects the action references of a workflow from its parsed YAML, in document order. It reads
 * the uses of each job and of each step mapping in a job's steps list, skipping nodes that carry a
 * tag. When the text is not one loadable document, it scans the text line by line with
 * parse_uses_value instead.
 */
#include "plugins/github_actions/yaml.hpp"

#include "platform/text.hpp"

namespace bramix::plugins::github_actions {

namespace {

void add_ref(const YamlNode* value, std::vector<ActionRef>& out) {
  if (value == nullptr || !value->is_text())
    return;
  if (auto ref = parse_action_ref(value->text))
    out.push_back(std::move(*ref));
}

// A mapping's values, in document order.
std::vector<const YamlNode*> mapping_values(const YamlNode& mapping) {
  std::vector<const YamlNode*> out;
  // Mapping children alternate key and value, so the values sit at the odd indices.
  for (std::size_t i = 1; i < mapping.children.size(); i += 2)
    out.push_back(mapping.children[i].get());
  return out;
}

std::vector<ActionRef> document_refs(const YamlNode& doc) {
  std::vector<ActionRef> out;
  if (doc.tagged)
    return out;
  const YamlNode* jobs = mapping_get(doc, "jobs");
  if (jobs == nullptr || jobs->kind != YamlNode::Kind::Mapping)
    return out;
  for (const YamlNode* job : mapping_values(*jobs)) {
    if (job->tagged)
      continue;
    add_ref(mapping_get(*job, "uses"), out);
    const YamlNode* steps = mapping_get(*job, "steps");
    if (steps == nullptr || steps->kind != YamlNode::Kind::Sequence)
      continue;
    for (const auto& step : steps->children) {
      if (step->tagged || step->kind != YamlNode::Kind::Mapping)
        continue;
      add_ref(mapping_get(*step, "uses"), out);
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

const YamlNode* mapping_get(const YamlNode& value, std::string_view key) {
  if (value.kind != YamlNode::Kind::Mapping)
    return nullptr;
  // The first matching key wins, so a repeated key yields its first value. The i + 1 bound ignores
  // a trailing key that has no value.
  for (std::size_t i = 0; i + 1 < value.children.size(); i += 2)
    if (value.children[i]->is_text() && value.children[i]->text == key)
      return value.children[i + 1].get();
  return nullptr;
}

std::vector<ActionRef> workflow_refs(std::string_view text) {
  auto doc = load_single_document(text);
  if (!doc)
    return line_refs(text);
  return document_refs(**doc);
}

} // namespace bramix::plugins::github_actions
