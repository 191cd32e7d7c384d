/*
 * Renders dependency records as terminal text: a table of outdated records with arrows, notes and
 * a peer-conflict section, and a plain listing of every record. Each writer hands its output in
 * pieces to a TableSink. The render_ functions collect those pieces into one string, and the
 * print_ functions write them straight to stdout, so both share one layout. Records are grouped
 * under their kind in ALL_KINDS order. Every shown name or version passes through term::shown for
 * standard output before it is padded or painted.
 */
#include "main/dep_table.hpp"

#include "platform/term/escape.hpp"
#include "platform/term/style.hpp"
#include "platform/text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <map>

namespace bramix {

using term::Style;

namespace {

// Counts UTF-8 characters by skipping continuation bytes (10xxxxxx), so "é", which is two bytes,
// counts once.
std::size_t char_count(std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// Left-aligned to `width` characters; the padding lies inside the styling.
std::string padded(std::string_view text, std::size_t width) {
  std::string out(text);
  std::size_t chars = char_count(text);
  // Widths come from byte sizes, which are never below a text's character count, so every padded
  // cell reaches exactly `width` characters. For example, with width 4, "éé" gets 2 spaces and
  // "ab" gets 2.
  if (chars < width)
    out.append(width - chars, ' ');
  return out;
}

// The separator goes only between items; an empty list gives an empty string.
std::string join(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty())
      out += sep;
    out += item;
  }
  return out;
}

std::string out_text(std::string_view text) {
  return term::shown(text, term::Stream::Out);
}

// Only one note is shown per row, and a held-back note wins over a blocks note. `blocks` maps a
// package to the names of dependencies it conflicts with.
std::string row_note(const Dependency& dep,
                     const std::map<std::string, std::vector<std::string>>& blocks) {
  if (!dep.peer_conflicts.empty()) {
    std::vector<std::string> holders;
    for (const auto& c : dep.peer_conflicts)
      holders.push_back(c.package);
    return "  " + term::paint(out_text("⚠ held back by " + join(holders, ", ")), {Style::Yellow});
  }
  if (auto it = blocks.find(dep.name); it != blocks.end())
    return "  " + term::paint(out_text("⚑ blocks " + join(it->second, ", ")), {Style::Dim});
  return "";
}

// The title is written once, just before the first conflict; with no conflicts nothing is written.
// Each conflict gives two lines: the requirer with its range, then the dependency's latest
// version, or "?" when there is none.
void write_conflict_section(const DependencyList& deps, const TableSink& sink) {
  bool titled = false;
  for (const auto& dep : deps) {
    for (const auto& c : dep.peer_conflicts) {
      if (!titled)
        sink(fmt::format("  {} {}:\n", term::paint("⚠", {Style::Yellow}),
                         term::paint("peer dependency conflicts", {Style::Yellow, Style::Bold})));
      titled = true;
      sink(fmt::format("    {}@{} requires {}@{}\n",
                       term::paint(out_text(c.package), {Style::Bold}), out_text(c.package_version),
                       out_text(dep.name), out_text(c.range)));
      sink(fmt::format("      {} conflicts with {}@{}\n", term::paint("→", {Style::Dim}),
                       out_text(dep.name), out_text(dep.latest.value_or("?"))));
    }
  }
}

// The widest shown `name` and `current` over the records, in bytes.
std::pair<std::size_t, std::size_t> column_widths(const std::vector<const Dependency*>& deps) {
  std::size_t wn = 0, wc = 0;
  for (const auto* d : deps) {
    wn = std::max(wn, out_text(d->name).size());
    wc = std::max(wc, out_text(d->current).size());
  }
  return {wn, wc};
}

// Every record under its kind's dimmed title, the kinds in their fixed order, the records in
// their given order; `row` gives one record's line.
template <class Row>
void write_grouped(const std::vector<const Dependency*>& records, const TableSink& sink, Row row) {
  // A kind with no matching records writes no title.
  for (DependencyKind kind : ALL_KINDS) {
    bool titled = false;
    for (const auto* d : records) {
      if (d->kind != kind)
        continue;
      if (!titled)
        sink(fmt::format("  {}:\n", term::paint(kind_title(kind), {Style::Dim})));
      titled = true;
      sink(row(*d));
    }
  }
}

// What `write` hands out, as one string.
template <class Write> std::string collected(Write write) {
  std::string out;
  // The lambda acts as the TableSink, appending each piece in order.
  write([&](std::string_view piece) { out += piece; });
  return out;
}

void to_stdout(std::string_view piece) {
  std::fwrite(piece.data(), 1, piece.size(), stdout);
}

} // namespace

// When `dir` is `root`, lexically_relative gives ".", and for paths it cannot relate it gives an
// empty path; both show the bare name.
std::string plugin_label(const Plugin& plugin, const fs::path& dir, const fs::path& root) {
  std::string name = plugin.display_name(dir);
  fs::path rel = dir.lexically_relative(root);
  if (rel.empty() || rel == ".")
    return name;
  // A directory name need not be UTF-8; the label is shown as text all the same.
  return fmt::format("{} [{}]", name, text::lossy_utf8(rel.string()));
}

// Matches on a substring from any entry, so "rea" matches "react". An empty filter list matches
// nothing.
bool matches_name_filter(const Dependency& dep, const std::vector<std::string>& filter) {
  return std::any_of(filter.begin(), filter.end(), [&](const std::string& entry) {
    return dep.name.find(entry) != std::string::npos;
  });
}

// No filter keeps every record, but an empty filter list removes them all.
DependencyList apply_name_filter(DependencyList deps,
                                 const std::optional<std::vector<std::string>>& filter) {
  if (!filter)
    return deps;
  std::erase_if(deps, [&](const Dependency& d) { return !matches_name_filter(d, *filter); });
  return deps;
}

DependencyList upgrade_candidates(const DependencyList& deps) {
  DependencyList out;
  std::copy_if(deps.begin(), deps.end(), std::back_inserter(out),
               [](const Dependency& d) { return d.has_update(); });
  return out;
}

// Outdated records are counted and shown. A record with no update adds to the up-to-date count
// only when its look-up did not fail.
void write_dep_table(const DependencyList& deps, const TableSink& sink) {
  if (deps.empty()) {
    sink("  No dependencies found.\n");
    return;
  }
  std::vector<const Dependency*> outdated;
  // A failed look-up says nothing about being up to date: it is counted by the "Checked" line.
  std::size_t up_to_date = 0;
  for (const auto& d : deps) {
    if (d.has_update())
      outdated.push_back(&d);
    else if (!d.lookup_failed)
      ++up_to_date;
  }
  // When every look-up failed, nothing at all is written here.
  if (outdated.empty()) {
    if (up_to_date > 0)
      sink(fmt::format("  {} {} dependencies are up to date.\n", term::paint("✓", {Style::Green}),
                       up_to_date));
    return;
  }
  sink(fmt::format("  {} updates available ({} up to date):\n\n",
                   term::paint(std::to_string(outdated.size()), {Style::Yellow}), up_to_date));
  // Column widths come from the outdated rows only, since only those rows are shown.
  auto [wn, wc] = column_widths(outdated);
  // Inverts each record's conflicts. If "react" conflicts with package "foo", then blocks["foo"] =
  // {"react"}, and foo's row reads "⚑ blocks react".
  std::map<std::string, std::vector<std::string>> blocks;
  for (const auto& d : deps)
    for (const auto& c : d.peer_conflicts)
      blocks[c.package].push_back(d.name);
  write_grouped(outdated, sink, [&](const Dependency& d) {
    return fmt::format("    {}  {}  →  {}{}\n",
                       term::paint(padded(out_text(d.name), wn), {Style::Bold}),
                       term::paint(padded(out_text(d.current), wc), {Style::Red}),
                       term::paint(out_text(*d.latest), {Style::Green}), row_note(d, blocks));
  });
  write_conflict_section(deps, sink);
  sink("\n");
}

std::string render_dep_table(const DependencyList& deps) {
  return collected([&](const TableSink& sink) { write_dep_table(deps, sink); });
}

void print_dep_table(const DependencyList& deps) {
  write_dep_table(deps, to_stdout);
}

// Unlike the table, this lists every record, including failed look-ups, with its current version.
// It always ends with a blank line, even when the list is empty.
void write_dep_listing(const DependencyList& deps, const TableSink& sink) {
  if (deps.empty()) {
    sink("  No dependencies found.\n\n");
    return;
  }
  std::vector<const Dependency*> records;
  std::size_t width = 0;
  for (const auto& d : deps) {
    records.push_back(&d);
    width = std::max(width, out_text(d.name).size());
  }
  write_grouped(records, sink, [&](const Dependency& d) {
    return fmt::format("    {}  {}\n", padded(out_text(d.name), width), out_text(d.current));
  });
  sink("\n");
}

std::string render_dep_listing(const DependencyList& deps) {
  return collected([&](const TableSink& sink) { write_dep_listing(deps, sink); });
}

void print_dep_listing(const DependencyList& deps) {
  write_dep_listing(deps, to_stdout);
}

std::string section_header(const std::string& label) {
  return term::paint(fmt::format("── {} ──", out_text(label)), {Style::Bold}) + "\n";
}

// `failed` must not exceed `total`, or the unsigned subtraction wraps. For example, total 10 and
// failed 2 print "Checked 8/10 … (2 failed lookups)".
std::string checked_line(std::size_t total, std::size_t failed) {
  return fmt::format("  {} Checked {}/{} dependencies successfully ({} failed lookups).\n\n",
                     term::paint("⚠", {Style::Yellow}), total - failed, total, failed);
}

} // namespace bramix
