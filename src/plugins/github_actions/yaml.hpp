#pragma once

#include "plugins/github_actions/parse.hpp"
#include "plugins/github_actions/yaml_tree.hpp"

#include <string_view>
#include <vector>

namespace bramix::plugins::github_actions {

// The value under the text key `key` of a mapping; null for a non-mapping or a missing key.
const YamlNode* mapping_get(const YamlNode& value, std::string_view key);

// The references of one workflow file in document order: job-level `uses` and steps' `uses` when
// the text is exactly one YAML document; otherwise every line read on its own.
std::vector<ActionRef> workflow_refs(std::string_view text);

} // namespace bramix::plugins::github_actions
