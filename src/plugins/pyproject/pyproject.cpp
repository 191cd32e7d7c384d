/*
 * Reads and rewrites the dependencies of a pyproject.toml. Listing uses the read-only TOML parser
 * to walk the PEP 621 arrays, uv's dev-dependencies, dependency-groups and the Poetry tables, and
 * tags each entry with a kind. check_updates remembers which entries came from Poetry tables, so
 * those are looked up by Poetry's grammar. Updating goes through a separate editing document
 * (toml_edit) that visits the same places, replaces only the version text of matched entries and
 * writes the document back as text. The first failed replacement ends the update with its error.
 */
#include "plugins/pyproject/pyproject.hpp"

#include "platform/fs.hpp"
#include "platform/text.hpp"
#include "platform/toml_edit/document.hpp"
#include "plugin/common.hpp"
#include "plugins/shared/pypi_common.hpp"
#include "plugins/shared/toml_manifest.hpp"

#include <fmt/format.h>
#include <toml++/toml.h>

#include <algorithm>
#include <memory>

namespace bramix::plugins {

namespace pyproject {

namespace {

// The members of a table in ascending byte order of their keys.
std::vector<std::pair<std::string, const toml::node*>> sorted_members(const toml::table& table) {
  // The table's own iteration order is replaced by byte order of the keys, so the listing order
  // follows the keys alone.
  std::vector<std::pair<std::string, const toml::node*>> members;
  for (const auto& [key, value] : table)
    members.emplace_back(std::string(key.str()), &value);
  std::sort(members.begin(), members.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  return members;
}

// A missing or non-array node adds nothing. Among the items, only strings that parse_pep508
// accepts are listed.
void list_pep508_array(const toml::node* node, DependencyKind kind, DependencyList& out) {
  const auto* array = node ? node->as_array() : nullptr;
  if (!array)
    return;
  for (const auto& item : *array) {
    const auto* text = item.as_string();
    if (!text)
      continue;
    if (auto parsed = parse_pep508(text->get()))
      out.push_back(listed_dependency(std::move(parsed->first), std::move(parsed->second), kind));
  }
}

// With `dev_named_dev`, the group named "dev" lists as Dev and every other group as Optional.
// Without it, all groups are Optional, as for project.optional-dependencies.
void list_pep508_groups(const toml::node* node, bool dev_named_dev, DependencyList& out) {
  const auto* table = node ? node->as_table() : nullptr;
  if (!table)
    return;
  for (const auto& [key, value] : sorted_members(*table)) {
    auto kind = dev_named_dev && key == "dev" ? DependencyKind::Dev : DependencyKind::Optional;
    list_pep508_array(value, kind, out);
  }
}

void list_poetry_table(const toml::node* node, DependencyKind kind, DependencyList& out) {
  const auto* table = node ? node->as_table() : nullptr;
  if (!table)
    return;
  for (const auto& [key, value] : sorted_members(*table)) {
    // The "python" key of a Poetry table is never listed as a package.
    if (key == "python")
      continue;
    if (const auto* text = value->as_string()) {
      out.push_back(listed_dependency(key, text->get(), kind));
    } else if (const auto* entry = value->as_table()) {
      const auto* version = entry->get_as<std::string>("version");
      if (!version)
        continue;
      const auto* optional = entry->get_as<bool>("optional");
      auto entry_kind = optional && optional->get() ? DependencyKind::Optional : kind;
      out.push_back(listed_dependency(key, version->get(), entry_kind));
    }
  }
}

// Gives null for a null node, a non-table node or a missing key, so chains such as at(at(root,
// "tool"), "uv") need no checks between steps.
const toml::node* at(const toml::node* node, std::string_view key) {
  const auto* table = node ? node->as_table() : nullptr;
  return table ? table->get(key) : nullptr;
}

} // namespace

// True when any known dependency place exists at all, even if it is empty or of the wrong type. A
// text that fails to parse declares nothing.
bool declares_dependencies(std::string_view text) {
  auto doc = toml_manifest::parse(text);
  if (!doc)
    return false;
  const toml::node* root = &*doc;
  const auto* project = at(root, "project");
  const auto* tool = at(root, "tool");
  const auto* poetry = at(tool, "poetry");
  return at(project, "dependencies") || at(project, "optional-dependencies") ||
         at(at(tool, "uv"), "dev-dependencies") || at(root, "dependency-groups") ||
         at(poetry, "dependencies") || at(poetry, "dev-dependencies") || at(poetry, "group");
}

namespace {

// The parts of a PEP 508 string, as views into it (the spec "*" when it names no version);
// `open` and `close` hold the parentheses around the versions, when there are any.
struct Pep508 {
  std::string_view name;
  // Name plus extras as written; a rewritten entry starts with this text.
  std::string_view name_with_extras;
  std::string_view spec;
  std::string_view open;
  std::string_view close;
};

std::optional<Pep508> split_pep508(std::string_view text) {
  // Only the part before the first ';' is split, so the environment marker never affects the name
  // or the spec.
  auto requirement = text::trim(text.substr(0, text.find(';')));
  // A direct reference ("name @ url") names no version to look up or move.
  if (requirement.find('@') != std::string_view::npos)
    return std::nullopt;
  auto parts = pypi::split_requirement(requirement);
  if (!parts)
    return std::nullopt;
  auto head = parts->head;
  // With no specifier and no parentheses, the whole head is name and extras, and the spec becomes
  // "*". For example, "requests[socks]" gives the name "requests" and the spec "*".
  if (parts->spec.empty() && parts->open.empty()) {
    auto name = text::trim(head.substr(0, head.find('[')));
    if (name.empty())
      return std::nullopt;
    return Pep508{name, head, "*", {}, {}};
  }
  // Trailing '[' characters are dropped from the head before the name is cut, so name_with_extras
  // ends in none.
  while (!head.empty() && head.back() == '[')
    head.remove_suffix(1);
  auto name = text::trim(head.substr(0, head.find('[')));
  auto spec = parts->spec.empty() ? std::string_view("*") : parts->spec;
  return Pep508{name, head, spec, parts->open, parts->close};
}

} // namespace

// Copies the name and the spec out of the views, so the pair stays valid after `text` is gone.
std::optional<std::pair<std::string, std::string>> parse_pep508(std::string_view text) {
  auto parts = split_pep508(text);
  if (!parts)
    return std::nullopt;
  return std::pair{std::string(parts->name), std::string(parts->spec)};
}

// The form from preserved_spec is used when it gives one. Otherwise range_prefix of the old text
// goes in front of `latest`.
std::string version_with_preserved_prefix(std::string_view old_version, std::string_view latest,
                                          bool preserve_range) {
  if (!preserve_range)
    return std::string(latest);
  if (auto kept = pypi::preserved_spec(old_version, latest))
    return *kept;
  return plugin::range_prefix(old_version) + std::string(latest);
}

namespace {

void list_pep508_sections(const toml::node* root, DependencyList& out) {
  const auto* project = at(root, "project");
  list_pep508_array(at(project, "dependencies"), DependencyKind::Normal, out);
  list_pep508_groups(at(project, "optional-dependencies"), false, out);
  list_pep508_array(at(at(at(root, "tool"), "uv"), "dev-dependencies"), DependencyKind::Dev, out);
  list_pep508_groups(at(root, "dependency-groups"), true, out);
}

void list_poetry_sections(const toml::node* root, DependencyList& out) {
  const auto* poetry = at(at(root, "tool"), "poetry");
  list_poetry_table(at(poetry, "dependencies"), DependencyKind::Normal, out);
  list_poetry_table(at(poetry, "dev-dependencies"), DependencyKind::Dev, out);
  if (const auto* groups = at(poetry, "group"); groups && groups->is_table()) {
    for (const auto& [key, value] : sorted_members(*groups->as_table())) {
      auto kind = key == "dev" ? DependencyKind::Dev : DependencyKind::Optional;
      list_poetry_table(at(value, "dependencies"), kind, out);
    }
  }
}

} // namespace

// The PEP 508 places come before the Poetry tables, so a package declared in both lists once for
// each place.
Result<DependencyList> list_text(std::string_view text) {
  auto doc = toml_manifest::parse(text);
  if (!doc)
    return fail(doc.error());
  DependencyList out;
  list_pep508_sections(&*doc, out);
  list_poetry_sections(&*doc, out);
  return out;
}

// A parse failure gives an empty set rather than an error, and check_updates then reads every
// entry by the PEP 440 grammar.
std::set<PoetryEntry> poetry_entries(std::string_view text) {
  std::set<PoetryEntry> entries;
  auto doc = toml_manifest::parse(text);
  if (!doc)
    return entries;
  DependencyList listed;
  list_poetry_sections(&*doc, listed);
  for (auto& dep : listed)
    entries.emplace(std::move(dep.name), std::move(dep.current), dep.kind);
  return entries;
}

// Returns the first match by exact name. Every entry with that name, in any section, is therefore
// rewritten to the first match's latest version.
const Dependency* find_candidate(const DependencyList& kept, std::string_view name) {
  for (const auto& dep : kept)
    if (dep.name == name)
      return &dep;
  return nullptr;
}

// Gives none when the item is left unchanged: it cannot be split, its package is not among `kept`
// or has no latest version, or a kept range has no operator or number to carry over.
std::optional<std::string> rewrite_pep508(std::string_view item, const DependencyList& kept,
                                          bool preserve_range) {
  auto parsed = split_pep508(item);
  if (!parsed)
    return std::nullopt;
  const auto* dep = find_candidate(kept, parsed->name);
  if (!dep || !dep->latest)
    return std::nullopt;
  const auto& latest = *dep->latest;
  // The environment marker stays as written: without it the entry would apply everywhere.
  auto end = std::min(item.find(';'), item.size());
  auto marker = item.substr(end);
  // Parentheses around the versions stay as they stood.
  auto pinned = fmt::format("{}{}=={}{}{}", parsed->name_with_extras, parsed->open, latest,
                            parsed->close, marker);
  if (!preserve_range)
    return pinned;
  // Everything before the first operator character stays as written, name, extras and spacing
  // included; the preserved spec then follows it.
  auto op = pypi::find_operator(item.substr(0, end));
  if (op == std::string_view::npos)
    return std::nullopt;
  // Without a version number there is nothing to replace; appending one would glue it to the
  // name or operator and give no valid requirement.
  auto spec = pypi::preserved_spec(parsed->spec, latest);
  if (!spec)
    return std::nullopt;
  // When may_keep_range rejects the kept spec under PEP 440's grammar, the exact pin is written
  // instead.
  if (!pypi::may_keep_range(*spec, latest, pypi::Grammar::Pep440))
    return pinned;
  return fmt::format("{}{}{}{}", item.substr(0, op), *spec, parsed->close, marker);
}

std::optional<std::string> rewrite_poetry_version(std::string_view old_version,
                                                  std::string_view latest, bool preserve_range) {
  std::string updated(latest);
  // Without `preserve_range`, `updated` is already `latest`, so may_keep_range below decides
  // between two equal texts.
  if (preserve_range) {
    // "*" or any text without a version number would become "*1.2.3": leave it alone instead.
    auto kept = pypi::preserved_spec(old_version, latest);
    if (!kept)
      return std::nullopt;
    updated = std::move(*kept);
  }
  // A kept range that Poetry's grammar cannot hold for `latest` falls back to the bare version.
  if (!pypi::may_keep_range(updated, latest, pypi::Grammar::Poetry))
    return std::string(latest);
  return updated;
}

// Non-string items and items with no rewrite are left as they are. The first failed replace
// returns its error, and rewrite_text then writes nothing.
Result<> update_array(const toml_edit::Item& array, const DependencyList& kept,
                      bool preserve_range) {
  for (auto& item : array.items()) {
    auto text = item.string_value();
    if (!text)
      continue;
    if (auto updated = rewrite_pep508(*text, kept, preserve_range))
      if (auto done = item.replace(*updated); !done)
        return done;
  }
  return {};
}

Result<> update_poetry_table(const toml_edit::Item& table, const DependencyList& kept,
                             bool preserve_range) {
  for (auto& member : table.members()) {
    if (member.key == "python")
      continue;
    // Keys are matched against `kept` by exact name through find_candidate.
    const auto* dep = find_candidate(kept, member.key);
    if (!dep || !dep->latest)
      continue;
    // A string, or a table (inline or under its own header) with a string "version".
    auto value = member.item.is_table() ? member.item.get("version")
                                        : std::optional<toml_edit::Item>(member.item);
    if (!value || !value->is_string())
      continue;
    auto old = value->string_value();
    if (auto updated = rewrite_poetry_version(*old, *dep->latest, preserve_range))
      if (auto done = value->replace(*updated); !done)
        return done;
  }
  return {};
}

namespace {

// `update_array` on every array member of a table of groups, when it is a table.
Result<> update_array_groups(const std::optional<toml_edit::Item>& table,
                             const DependencyList& kept, bool preserve_range) {
  if (!table || !table->is_table())
    return {};
  for (auto& member : table->members())
    if (member.item.is_array())
      if (auto done = update_array(member.item, kept, preserve_range); !done)
        return done;
  return {};
}

// `update_poetry_table` when the item is there and is a table.
Result<> update_poetry_if_table(const std::optional<toml_edit::Item>& table,
                                const DependencyList& kept, bool preserve_range) {
  if (!table || !table->is_table())
    return {};
  return update_poetry_table(*table, kept, preserve_range);
}

} // namespace

Result<std::string> rewrite_text(std::string_view text, const DependencyList& kept,
                                 bool preserve_range) {
  auto doc = toml_edit::Document::parse(text);
  if (!doc)
    return fail(std::move(doc.error()));
  auto root = doc->root();
  // Each step runs only while `done` holds no error, in the same order of places as listing, so
  // the first failure is the one reported.
  Result<> done;
  if (auto deps = root.find({"project", "dependencies"}); deps && deps->is_array())
    done = update_array(*deps, kept, preserve_range);
  if (done)
    done =
        update_array_groups(root.find({"project", "optional-dependencies"}), kept, preserve_range);
  if (auto deps = root.find({"tool", "uv", "dev-dependencies"}); done && deps && deps->is_array())
    done = update_array(*deps, kept, preserve_range);
  if (done)
    done = update_array_groups(root.get("dependency-groups"), kept, preserve_range);
  if (done)
    done =
        update_poetry_if_table(root.find({"tool", "poetry", "dependencies"}), kept, preserve_range);
  if (done)
    done = update_poetry_if_table(root.find({"tool", "poetry", "dev-dependencies"}), kept,
                                  preserve_range);
  // Poetry groups are visited in the document's order. The `if (done)` inside the loop keeps a
  // failure in one group from being overwritten by a later group.
  if (auto groups = root.find({"tool", "poetry", "group"}); done && groups && groups->is_table())
    for (auto& group : groups->members())
      if (done)
        done = update_poetry_if_table(group.item.get("dependencies"), kept, preserve_range);
  if (!done)
    return fail(std::move(done.error()));
  // The edited document is written back as text only when every replacement succeeded.
  return doc->to_string();
}

async::Task<Result<std::string>> fetch_latest(http::Client client, std::string name) {
  return pypi::fetch_latest(std::move(client), std::move(name));
}

async::Task<Dependency> check_dependency(http::Client client, Dependency dep) {
  return pypi::check_dependency(std::move(client), std::move(dep));
}

} // namespace pyproject

namespace {

const fs::path MANIFEST = "pyproject.toml";

} // namespace

// A regular pyproject.toml is not enough. It must read as UTF-8 and declare at least one
// dependency place, so a file holding only tool settings is not detected.
bool PyprojectPlugin::detect_in(const fs::path& dir, const walk::Listing& listing) const {
  if (listing.type(dir, MANIFEST.native()) != walk::EntryType::regular)
    return false;
  auto path = dir / MANIFEST;
  auto text = fs_util::read_utf8_file(path);
  return text && pyproject::declares_dependencies(*text);
}

async::Task<Result<DependencyList>> PyprojectPlugin::list_dependencies(const fs::path& dir) const {
  co_return toml_manifest::list_file(dir / MANIFEST, pyproject::list_text);
}

async::Task<Result<DependencyList>> PyprojectPlugin::check_updates(const fs::path& dir,
                                                                   const Config& config) const {
  // Entries of the Poetry tables read their versions by Poetry's grammar. The listing reports
  // an unreadable file; here it only leaves the set empty.
  auto text = fs_util::read_utf8_file(dir / MANIFEST);
  // The lookup closure captures a shared pointer to a const set, so copies of the closure share
  // one set instead of copying it.
  auto poetry = std::make_shared<const std::set<pyproject::PoetryEntry>>(
      text ? pyproject::poetry_entries(*text) : std::set<pyproject::PoetryEntry>{});
  plugin::Lookup lookup = [client = client(), poetry](Dependency dep) {
    // A match needs name, current text and kind all equal. An entry in a PEP 508 array that
    // matches all three is also read by Poetry's grammar.
    auto grammar = poetry->contains({dep.name, dep.current, dep.kind}) ? pypi::Grammar::Poetry
                                                                       : pypi::Grammar::Pep440;
    return pypi::look_up(client, std::move(dep), grammar);
  };
  return plugin::check_with(*this, dir, config.pypi_concurrency, std::move(lookup));
}

async::Task<Result<std::size_t>> PyprojectPlugin::update(const fs::path& dir,
                                                         const std::vector<std::string>& selected,
                                                         const Config& config) const {
  toml_manifest::RewriteText rewrite =
      [preserve_range = config.preserve_range](std::string_view text, const DependencyList& kept) {
        return pyproject::rewrite_text(text, kept, preserve_range);
      };
  return toml_manifest::update_file(*this, dir, dir / MANIFEST, selected, config,
                                    std::move(rewrite));
}

} // namespace bramix::plugins
