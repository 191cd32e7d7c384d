#pragma once

#include "plugin/plugin.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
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

// Takes a table piece by piece (a line or less), so no table is ever held whole in memory.
using TableSink = std::function<void(std::string_view)>;

// The check table of one pair: outdated rows grouped by kind, notes, the peer-conflict section.
// Only records whose look-up succeeded count as up to date; with none of them and nothing
// outdated, nothing at all is written. Outside texts are shown through `term::shown`.
void write_dep_table(const DependencyList& deps, const TableSink& sink);
std::string render_dep_table(const DependencyList& deps);
// Writes the table to standard output row by row.
void print_dep_table(const DependencyList& deps);

// The list flow's grouped listing of one pair, closing empty line included.
void write_dep_listing(const DependencyList& deps, const TableSink& sink);
std::string render_dep_listing(const DependencyList& deps);
// Writes the listing to standard output row by row.
void print_dep_listing(const DependencyList& deps);

// "── {label} ──" in bold, the label shown through `term::shown`.
std::string section_header(const std::string& label);

// The "Checked {ok}/{total} …" line printed after a table when look-ups failed.
std::string checked_line(std::size_t total, std::size_t failed);

} // namespace bramix
