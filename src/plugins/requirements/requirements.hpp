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
  async::Task<Result<std::size_t>> update(const fs::path& dir,
                                          const std::vector<std::string>& selected,
                                          const Config& config) const override;
};

namespace requirements {

// One accepted requirement line.
struct ParsedRequirement {
  std::string name;             // without extras, trimmed; never empty
  std::string name_with_extras; // the text before the version part, trimmed
  std::string spec;             // from the first operator up to the marker, trimmed; "*" if none
  std::string open;             // "(" and its blanks when the versions stand in parentheses
  std::string close;            // ")" and the blanks before it, in that case
};

// One requirement as pip reads it: a physical line, joined with the lines that follow while
// each ends in a backslash (comment lines never continue).
struct Entry {
  std::size_t first = 0; // index of its first physical line
  std::size_t count = 0; // number of physical lines
  std::string text;      // the lines joined, their continuation backslashes removed
};

// The entries of a file's physical lines, in order; every line belongs to exactly one.
std::vector<Entry> entries(const std::vector<std::string_view>& lines);

// Whether an entry's text carries "--hash" options, which pin the files of its current version.
bool carries_hashes(std::string_view text);

// The requirement a line (or an entry's joined text) names, or nothing for blanks, comments,
// options, direct references ("name @ url", "name@git+https://..."), addresses or paths of an
// archive or checkout ("https://...", "git+...", "file:...", "./pkg", "/abs/x.whl", "~/x"),
// which name no index version, and a "(" around the versions that is never closed or is
// followed by more text. Per-requirement options ("--hash=...") are not part of it.
std::optional<ParsedRequirement> parse_requirement_line(std::string_view line);

// The line naming `dep` moved to its newest version; indentation, parentheses around the
// versions, marker, options and comment are kept. With `preserve_range` the spec becomes
// `pypi::preserved_spec` of the old one. Kept operators that would not admit the newest version
// give "==" instead. Any other line, and an unpinned line when `preserve_range` is on, comes back
// unchanged.
std::string rewrite_requirement_line(std::string_view line, const Dependency& dep,
                                     bool preserve_range);

// The whole file with every entry of a kept candidate rewritten on its first line, rejoined with
// line feeds; the final line feed is kept or left out as read. Entries that carry hashes, and
// those whose first line does not hold the whole requirement, stay as they were.
std::string rewrite_requirements(std::string_view text, const DependencyList& kept,
                                 bool preserve_range);

// The kept candidates that some entry with hashes names, each once, in file order: their
// entries stay as they were.
std::vector<std::string> hash_pinned(std::string_view text, const DependencyList& kept);

// The newest release of `name` on the package index.
async::Task<Result<std::string>> fetch_latest(http::Client client, std::string name);

// `dep` looked up: `latest` and `up_to_date` set, or the failure warning written and marked.
async::Task<Dependency> check_dependency(http::Client client, Dependency dep);

} // namespace requirements

} // namespace bramix::plugins
