#pragma once

#include "plugin/plugin.hpp"

#include <string>
#include <string_view>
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

// The crates of the three top-level dependency tables of a manifest's text, table by table and
// by key in byte order; path, git and workspace entries are skipped. The error is the parser's.
Result<DependencyList> list_text(std::string_view text);

// A registry "max_stable_version" without its build metadata (the text before the first "+").
std::string strip_build_metadata(std::string_view version);

// Whether the requirement `current` admits `latest` by Cargo's rules; texts that do not parse
// are compared as they are.
bool is_up_to_date(std::string_view current, std::string_view latest);

// The manifest text with every kept candidate's version set to its newest version alone, in the
// table of its kind; every other byte stays. The error is the editor's.
Result<std::string> rewrite_text(std::string_view text, const DependencyList& kept);

// The newest stable version of crate `name` on the registry.
async::Task<Result<std::string>> fetch_latest(http::Client client, std::string name);

// `dep` looked up: `latest` and `up_to_date` set, or the failure warning written and marked.
async::Task<Dependency> check_dependency(http::Client client, Dependency dep);

} // namespace cargo

} // namespace bramix::plugins
