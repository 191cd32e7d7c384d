#pragma once

#include "plugin/plugin.hpp"

#include <optional>
#include <string>
#include <vector>

namespace bramix {

// The plugin's display name, followed by " [rel/dir]" when the directory lies below the root.
std::string plugin_label(const Plugin& plugin, const fs::path& dir, const fs::path& root);

// True when the name contains one of the entries (byte-wise); an empty entry matches every name.
bool matches_name_filter(const Dependency& dep, const std::vector<std::string>& filter);

// Keeps the records that pass `--filter`, in order; all of them when there is no filter.
DependencyList apply_name_filter(DependencyList deps,
                                 const std::optional<std::vector<std::string>>& filter);

// Copies of the upgrade candidates (`Dependency::has_update`), in order.
DependencyList upgrade_candidates(const DependencyList& deps);

// The check table of one pair: outdated rows grouped by kind, notes, the peer-conflict section.
std::string render_dep_table(const DependencyList& deps);
void print_dep_table(const DependencyList& deps);

// The list flow's grouped listing of one pair, closing empty line included.
std::string render_dep_listing(const DependencyList& deps);

// "── {label} ──" in bold.
std::string section_header(const std::string& label);

// The "Checked {ok}/{total} …" line printed after a table when look-ups failed.
std::string checked_line(std::size_t total, std::size_t failed);

} // namespace bramix
