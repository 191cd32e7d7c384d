#pragma once

#include "platform/toml_edit/document.hpp"
#include "plugin/plugin.hpp"

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace bramix::plugins {

class PyprojectPlugin final : public Plugin {
public:
  using Plugin::Plugin;
  std::string_view name() const override { return "pyproject"; }
  std::string_view file_name() const override { return "pyproject.toml"; }
  // A readable `pyproject.toml` that parses and declares one of the dependency sections.
  bool detect_in(const fs::path& dir, const walk::Listing& listing) const override;
  async::Task<Result<DependencyList>> list_dependencies(const fs::path& dir) const override;
  async::Task<Result<DependencyList>> check_updates(const fs::path& dir,
                                                    const Config& config) const override;
  async::Task<Result<std::size_t>> update(const fs::path& dir,
                                          const std::vector<std::string>& selected,
                                          const Config& config) const override;
};

namespace pyproject {

// (name, spec) of a PEP 508 string: extras and marker dropped, "*" without an operator; the
// versions of "name (>=1,<2)" read inside the parentheses. Nothing when neither an operator nor
// a name is there, for a direct reference ("name @ url"), and for a "(" never closed or followed
// by more text. The name may be empty when an operator is.
std::optional<std::pair<std::string, std::string>> parse_pep508(std::string_view text);

// With `preserve_range`, the kept clause of the old version text rewritten for `latest` (see
// `pypi::preserved_spec`), or its operator prefix followed by `latest` when that clause holds
// no digit; else `latest`.
std::string version_with_preserved_prefix(std::string_view old_version, std::string_view latest,
                                          bool preserve_range);

// Whether the text parses as TOML and has one of the seven dependency sections (any value).
bool declares_dependencies(std::string_view text);

// The entries of the seven dependency sections of a parsed document's text, in listing order;
// the error is the parser's own.
Result<DependencyList> list_text(std::string_view text);

// (name, current, kind) of one entry of a Poetry table.
using PoetryEntry = std::tuple<std::string, std::string, DependencyKind>;

// The entries of the Poetry tables of a document's text, whose versions follow Poetry's grammar;
// none when the text does not parse. A PEP 508 entry with the same triple is read by Poetry's
// grammar too, which means the same for "*" and for every specifier set but "===".
std::set<PoetryEntry> poetry_entries(std::string_view text);

// The first kept candidate called `name`, or null.
const Dependency* find_candidate(const DependencyList& kept, std::string_view name);

// The new text of a PEP 508 array item naming a kept candidate, or nothing to leave it alone.
// With `preserve_range` the text before the first operator stays, followed by the kept clause
// rewritten (see `pypi::preserved_spec`); an item whose kept clause holds no version number is
// left alone. Otherwise, and when the kept operators would not admit the
// newest version, it is pinned: name and extras, "==", the newest version. Parentheses around
// the versions stay as they stood; the marker (from the first ";") follows as written.
std::optional<std::string> rewrite_pep508(std::string_view item, const DependencyList& kept,
                                          bool preserve_range);

// The new version text of a Poetry entry; nothing when `preserve_range` is on and the old
// text holds no version number to replace. The bare newest version (Poetry's exact pin) when
// the kept operators would not admit it.
std::optional<std::string> rewrite_poetry_version(std::string_view old_version,
                                                  std::string_view latest, bool preserve_range);

// Rewrites in place every string item of `array` that names a kept candidate (see
// `rewrite_pep508`); other items and the array's layout stay. The error is the editor's.
Result<> update_array(const toml_edit::Item& array, const DependencyList& kept,
                      bool preserve_range);

// Rewrites in place the version of every member of a Poetry table that names a kept candidate:
// a string, or the string "version" of an inline or standard sub-table; "python" is skipped.
Result<> update_poetry_table(const toml_edit::Item& table, const DependencyList& kept,
                             bool preserve_range);

// The manifest text with every entry of a kept candidate moved to its newest version, in all
// seven sections whether written as standard or inline tables; every other byte stays. The
// error is the editor's.
Result<std::string> rewrite_text(std::string_view text, const DependencyList& kept,
                                 bool preserve_range);

// The newest release of `name` on the package index.
async::Task<Result<std::string>> fetch_latest(http::Client client, std::string name);

// `dep` looked up: `latest` and `up_to_date` set, or the failure warning written and marked.
async::Task<Dependency> check_dependency(http::Client client, Dependency dep);

} // namespace pyproject

} // namespace bramix::plugins
