#pragma once

#include "plugin/plugin.hpp"

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bramix::plugins {

class CargoPlugin final : public Plugin {
public:
  using Plugin::Plugin;
  std::string_view name() const override { return "Cargo"; }
  std::string_view file_name() const override { return "Cargo.toml"; }
  async::Task<Result<DependencyList>> list_dependencies(const fs::path& dir) const override;
  async::Task<Result<DependencyList>> check_updates(const fs::path& dir,
                                                    const Config& config) const override;
  async::Task<Result<std::size_t>> update(const fs::path& dir,
                                          const std::vector<std::string>& selected,
                                          const Config& config) const override;
};

namespace cargo {

// Where a listed entry's crate comes from, as far as its look-up needs to know.
struct Source {
  // The published crate: the "package" member of a renamed entry, else the entry's key.
  std::string package;
  // Whether the public registry's newest version says anything about the entry. False for an
  // entry with a "path", "git", "registry" or "registry-index" member, whose version must match
  // the crate at that source, and for a crate its workspace overrides with [patch] or [replace].
  bool registry = true;
};

// The sources of listed entries, by table kind and key.
using Sources = std::map<std::pair<DependencyKind, std::string>, Source>;

// One listed entry and its source.
struct Entry {
  Dependency dep;
  Source source;
};

// The entries of the three top-level dependency tables of a manifest's text, table by table and
// by key in byte order; entries without a version text (path-only, git-only, workspace) are
// skipped. The error is the parser's.
Result<std::vector<Entry>> list_entries(std::string_view text);

// The dependencies of `list_entries`.
Result<DependencyList> list_text(std::string_view text);

// The sources of the manifest at `path`; empty when it cannot be read or parsed.
Sources read_sources(const fs::path& path);

// `sources` with every crate that the workspace root of `dir` overrides marked as not from the
// registry; the root is looked for at or above `dir`, no higher than `scan_root`.
Sources without_overridden(Sources sources, const fs::path& dir, const fs::path& scan_root);

// A registry "max_stable_version" without its build metadata (the text before the first "+").
std::string strip_build_metadata(std::string_view version);

// Whether the requirement `current` admits `latest` by Cargo's rules; texts that do not parse
// are compared as they are.
bool is_up_to_date(std::string_view current, std::string_view latest);

// The requirement that replaces `current` for `latest`: "=" and `latest` when `current` is one
// exact comparator, so a pin stays a pin; `latest` alone otherwise.
std::string new_requirement(std::string_view current, std::string_view latest);

// The manifest text with every kept candidate's version set to `new_requirement`, in the table of
// its kind; entries with a path, git or other registry's source are left alone, and every other
// byte stays. The error is the editor's.
Result<std::string> rewrite_text(std::string_view text, const DependencyList& kept);

// The newest stable version of crate `name` on the registry.
async::Task<Result<std::string>> fetch_latest(http::Client client, std::string name);

// `dep` looked up as `source.package`: `latest` and `up_to_date` set, or the failure warning
// written and marked. An entry not from the registry (`Source::registry` false) is not looked
// up: it counts as up to date with `latest` its current text.
async::Task<Dependency> check_dependency(http::Client client, Dependency dep, Source source);

} // namespace cargo

} // namespace bramix::plugins
