#pragma once

#include "plugin/plugin.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bramix::plugins {

class RequirementsPlugin final : public Plugin {
public:
  using Plugin::Plugin;
  std::string_view name() const override { return "requirements"; }
  std::string_view file_name() const override { return "requirements.txt"; }
  async::Task<Result<DependencyList>> list_dependencies(const fs::path& dir) const override;
  async::Task<Result<DependencyList>> check_updates(const fs::path& dir,
                                                    const Config& config) const override;
  async::Task<Result<>> update(const fs::path& dir, const std::vector<std::string>& selected,
                               const Config& config) const override;
};

namespace requirements {

// One accepted requirement line.
struct ParsedRequirement {
  std::string name;             // without extras, trimmed; never empty
  std::string name_with_extras; // the text before the first operator character, trimmed
  std::string spec;             // from the first operator up to the marker, trimmed; "*" if none
};

// The requirement a line names, or nothing for blanks, comments, options, direct references.
std::optional<ParsedRequirement> parse_requirement_line(std::string_view line);

// The line naming `dep` moved to its newest version; indentation, marker and comment are kept.
// Any other line, and an unpinned line when `preserve_range` is on, comes back unchanged.
std::string rewrite_requirement_line(std::string_view line, const Dependency& dep,
                                     bool preserve_range);

// The whole file with every line of a kept candidate rewritten, rejoined with line feeds; the
// final line feed is kept or left out as read.
std::string rewrite_requirements(std::string_view text, const DependencyList& kept,
                                 bool preserve_range);

// The newest release of `name` on the package index.
async::Task<Result<std::string>> fetch_latest(http::Client client, std::string name);

// `dep` looked up: `latest` and `up_to_date` set, or the failure warning written and marked.
async::Task<Dependency> check_dependency(http::Client client, Dependency dep);

} // namespace requirements

} // namespace bramix::plugins
