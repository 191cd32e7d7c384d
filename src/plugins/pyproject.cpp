#include "plugins/pyproject.hpp"

#include "platform/fs.hpp"
#include "plugins/pypi_common.hpp"

#include <fmt/format.h>
#include <toml++/toml.h>

#include <algorithm>

namespace bramix::plugins {

namespace pyproject {

namespace {

// The members of a table in ascending byte order of their keys.
std::vector<std::pair<std::string, const toml::node*>> sorted_members(const toml::table& table) {
  std::vector<std::pair<std::string, const toml::node*>> members;
  for (const auto& [key, value] : table)
    members.emplace_back(std::string(key.str()), &value);
  std::sort(members.begin(), members.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  return members;
}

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

const toml::node* at(const toml::node* node, std::string_view key) {
  const auto* table = node ? node->as_table() : nullptr;
  return table ? table->get(key) : nullptr;
}

Result<toml::table> parse_toml(std::string_view text) {
  try {
    return toml::parse(text);
  } catch (const toml::parse_error& e) {
    return fail(fmt::format("{} at line {}, column {}", e.description(), e.source().begin.line,
                            e.source().begin.column));
  }
}

} // namespace

bool declares_dependencies(std::string_view text) {
  auto doc = parse_toml(text);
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

std::optional<std::pair<std::string, std::string>> parse_pep508(std::string_view text) {
  auto requirement = pypi::trim(text.substr(0, text.find(';')));
  auto op = pypi::find_operator(requirement);
  if (op != std::string_view::npos) {
    auto head = pypi::trim(requirement.substr(0, op));
    while (!head.empty() && head.back() == '[')
      head.remove_suffix(1);
    auto name = pypi::trim(head.substr(0, head.find('[')));
    return std::pair{std::string(name), std::string(pypi::trim(requirement.substr(op)))};
  }
  auto name = pypi::trim(requirement.substr(0, requirement.find('[')));
  if (name.empty())
    return std::nullopt;
  return std::pair{std::string(name), std::string("*")};
}

std::string version_with_preserved_prefix(std::string_view old_version, std::string_view latest,
                                          bool preserve_range) {
  if (!preserve_range)
    return std::string(latest);
  return plugin::range_prefix(old_version) + std::string(latest);
}

Result<DependencyList> list_text(std::string_view text) {
  auto doc = parse_toml(text);
  if (!doc)
    return fail(doc.error());
  const toml::node* root = &*doc;
  const auto* project = at(root, "project");
  const auto* poetry = at(at(root, "tool"), "poetry");
  DependencyList out;
  list_pep508_array(at(project, "dependencies"), DependencyKind::Normal, out);
  list_pep508_groups(at(project, "optional-dependencies"), false, out);
  list_pep508_array(at(at(at(root, "tool"), "uv"), "dev-dependencies"), DependencyKind::Dev, out);
  list_pep508_groups(at(root, "dependency-groups"), true, out);
  list_poetry_table(at(poetry, "dependencies"), DependencyKind::Normal, out);
  list_poetry_table(at(poetry, "dev-dependencies"), DependencyKind::Dev, out);
  if (const auto* groups = at(poetry, "group"); groups && groups->is_table()) {
    for (const auto& [key, value] : sorted_members(*groups->as_table())) {
      auto kind = key == "dev" ? DependencyKind::Dev : DependencyKind::Optional;
      list_poetry_table(at(value, "dependencies"), kind, out);
    }
  }
  return out;
}

const Dependency* find_candidate(const DependencyList& kept, std::string_view name) {
  for (const auto& dep : kept)
    if (dep.name == name)
      return &dep;
  return nullptr;
}

std::optional<std::string> rewrite_pep508(std::string_view item, const DependencyList& kept,
                                          bool preserve_range) {
  auto parsed = parse_pep508(item);
  if (!parsed)
    return std::nullopt;
  const auto* dep = find_candidate(kept, parsed->first);
  if (!dep || !dep->latest)
    return std::nullopt;
  if (!preserve_range)
    return fmt::format("{}=={}", parsed->first, *dep->latest);
  auto end = std::min(item.find(';'), item.size());
  auto op = pypi::find_operator(item.substr(0, end));
  if (op == std::string_view::npos)
    return std::nullopt;
  auto version = item.substr(op, end - op);
  auto digit =
      std::find_if(version.begin(), version.end(), [](char c) { return c >= '0' && c <= '9'; });
  // Without a version number there is nothing to replace; appending one would glue it to the
  // name or operator and give no valid requirement.
  if (digit == version.end())
    return std::nullopt;
  auto cut = op + static_cast<std::size_t>(digit - version.begin());
  return std::string(item.substr(0, cut)) + *dep->latest;
}

std::optional<std::string> rewrite_poetry_version(std::string_view old_version,
                                                  std::string_view latest, bool preserve_range) {
  // "*" or any text without a version number would become "*1.2.3": leave it alone instead.
  if (preserve_range && plugin::range_prefix(old_version).size() == old_version.size())
    return std::nullopt;
  return version_with_preserved_prefix(old_version, latest, preserve_range);
}

} // namespace pyproject

namespace {

const fs::path MANIFEST = "pyproject.toml";

Result<std::string> read_text(const fs::path& path) {
  auto text = fs_util::read_file(path);
  if (!text)
    return text;
  if (!pypi::is_utf8(*text))
    return fail("stream did not contain valid UTF-8");
  return text;
}

} // namespace

bool PyprojectPlugin::detect(const fs::path& dir) const {
  auto path = dir / MANIFEST;
  std::error_code ec;
  if (!fs::is_regular_file(path, ec))
    return false;
  auto text = read_text(path);
  return text && pyproject::declares_dependencies(*text);
}

async::Task<Result<DependencyList>> PyprojectPlugin::list_dependencies(const fs::path& dir) const {
  auto path = dir / MANIFEST;
  auto text = read_text(path);
  if (!text)
    co_return fail(
        std::move(text.error()).context(fmt::format("failed to read {}", path.string())));
  auto deps = pyproject::list_text(*text);
  if (!deps)
    co_return fail(
        std::move(deps.error()).context(fmt::format("failed to parse {}", path.string())));
  co_return std::move(*deps);
}

async::Task<Result<DependencyList>> PyprojectPlugin::check_updates(const fs::path&,
                                                                   const Config&) const {
  co_return fail("the pyproject plugin cannot check dependencies yet");
}

async::Task<Result<>> PyprojectPlugin::update(const fs::path&, const std::vector<std::string>&,
                                              const Config&) const {
  co_return fail("the pyproject plugin cannot update dependencies yet");
}

} // namespace bramix::plugins
