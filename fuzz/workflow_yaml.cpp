// The listing of one workflow file: every reference it gives is a well-formed action reference,
// whichever reading (YAML document or lines) gave it.

#include "entries.hpp"
#include "plugins/github_actions/yaml.hpp"

namespace bramix::fuzz {

void workflow_yaml(std::string_view data) {
  for (const auto& ref : plugins::github_actions::workflow_refs(data)) {
    expect(ref.action.find('/') != std::string::npos, "an action holds a '/'");
    expect(!ref.ref.empty(), "a reference has a ref");
  }
}

} // namespace bramix::fuzz
