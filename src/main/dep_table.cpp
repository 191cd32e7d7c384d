#include "main/dep_table.hpp"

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

std::size_t char_count(std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// Left-aligned to `width` characters; the padding lies inside the styling.
std::string padded(std::string_view text, std::size_t width) {
  std::string out(text);
  std::size_t chars = char_count(text);
  if (chars < width)
    out.append(width - chars, ' ');
  return out;
}

std::string join(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty())
      out += sep;
    out += item;
  }
  return out;
}

std::string row_note(const Dependency& dep,
                     const std::map<std::string, std::vector<std::string>>& blocks) {
  if (!dep.peer_conflicts.empty()) {
    std::vector<std::string> holders;
    for (const auto& c : dep.peer_conflicts)
      holders.push_back(c.package);
    return "  " + term::paint("⚠ held back by " + join(holders, ", "), {Style::Yellow});
  }
  if (auto it = blocks.find(dep.name); it != blocks.end())
    return "  " + term::paint("⚑ blocks " + join(it->second, ", "), {Style::Dim});
  return "";
}

std::string conflict_section(const DependencyList& deps) {
  std::string out;
  for (const auto& dep : deps) {
    for (const auto& c : dep.peer_conflicts) {
      out += fmt::format("    {}@{} requires {}@{}\n", term::paint(c.package, {Style::Bold}),
                         c.package_version, dep.name, c.range);
      out += fmt::format("      {} conflicts with {}@{}\n", term::paint("→", {Style::Dim}),
                         dep.name, dep.latest.value_or("?"));
    }
  }
  if (out.empty())
    return out;
  return fmt::format("  {} {}:\n", term::paint("⚠", {Style::Yellow}),
                     term::paint("peer dependency conflicts", {Style::Yellow, Style::Bold})) +
         out;
}

} // namespace

std::string plugin_label(const Plugin& plugin, const fs::path& dir, const fs::path& root) {
  std::string name = plugin.display_name(dir);
  fs::path rel = dir.lexically_relative(root);
  if (rel.empty() || rel == ".")
    return name;
  // A directory name need not be UTF-8; the label is shown as text all the same.
  return fmt::format("{} [{}]", name, text::lossy_utf8(rel.string()));
}

bool matches_name_filter(const Dependency& dep, const std::vector<std::string>& filter) {
  return std::any_of(filter.begin(), filter.end(), [&](const std::string& entry) {
    return dep.name.find(entry) != std::string::npos;
  });
}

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

std::string render_dep_table(const DependencyList& deps) {
  if (deps.empty())
    return "  No dependencies found.\n";
  DependencyList outdated;
  std::copy_if(deps.begin(), deps.end(), std::back_inserter(outdated),
               [](const Dependency& d) { return d.has_update(); });
  if (outdated.empty())
    return fmt::format("  {} {} dependencies are up to date.\n", term::paint("✓", {Style::Green}),
                       deps.size());
  std::string out = fmt::format("  {} updates available ({} up to date):\n\n",
                                term::paint(std::to_string(outdated.size()), {Style::Yellow}),
                                deps.size() - outdated.size());
  std::size_t wn = 0, wc = 0;
  for (const auto& d : outdated) {
    wn = std::max(wn, d.name.size());
    wc = std::max(wc, d.current.size());
  }
  std::map<std::string, std::vector<std::string>> blocks;
  for (const auto& d : deps)
    for (const auto& c : d.peer_conflicts)
      blocks[c.package].push_back(d.name);
  for (DependencyKind kind : ALL_KINDS) {
    bool titled = false;
    for (const auto& d : outdated) {
      if (d.kind != kind)
        continue;
      if (!titled)
        out += fmt::format("  {}:\n", term::paint(kind_title(kind), {Style::Dim}));
      titled = true;
      out += fmt::format("    {}  {}  →  {}{}\n", term::paint(padded(d.name, wn), {Style::Bold}),
                         term::paint(padded(d.current, wc), {Style::Red}),
                         term::paint(*d.latest, {Style::Green}), row_note(d, blocks));
    }
  }
  return out + conflict_section(deps) + "\n";
}

void print_dep_table(const DependencyList& deps) {
  std::fputs(render_dep_table(deps).c_str(), stdout);
}

std::string render_dep_listing(const DependencyList& deps) {
  if (deps.empty())
    return "  No dependencies found.\n\n";
  std::size_t width = 0;
  for (const auto& d : deps)
    width = std::max(width, d.name.size());
  std::string out;
  for (DependencyKind kind : ALL_KINDS) {
    bool titled = false;
    for (const auto& d : deps) {
      if (d.kind != kind)
        continue;
      if (!titled)
        out += fmt::format("  {}:\n", term::paint(kind_title(kind), {Style::Dim}));
      titled = true;
      out += fmt::format("    {}  {}\n", padded(d.name, width), d.current);
    }
  }
  return out + "\n";
}

std::string section_header(const std::string& label) {
  return term::paint(fmt::format("── {} ──", label), {Style::Bold}) + "\n";
}

std::string checked_line(std::size_t total, std::size_t failed) {
  return fmt::format("  {} Checked {}/{} dependencies successfully ({} failed lookups).\n\n",
                     term::paint("⚠", {Style::Yellow}), total - failed, total, failed);
}

} // namespace bramix
