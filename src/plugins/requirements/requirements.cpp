#include "plugins/requirements/requirements.hpp"

#include "platform/fs.hpp"
#include "platform/text.hpp"
#include "plugin/common.hpp"
#include "plugins/shared/pypi_common.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>

namespace bramix::plugins {

namespace requirements {

namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

// Where the per-requirement options ("--hash=...") begin: the blanks before the first word that
// starts with "-", as pip splits them off; the text's size when there are none.
std::size_t options_start(std::string_view text) {
  for (std::size_t i = 1; i < text.size(); ++i) {
    if (text[i] != '-' || !is_blank(text[i - 1]))
      continue;
    while (i > 0 && is_blank(text[i - 1]))
      --i;
    return i;
  }
  return text.size();
}

// A line that pip joins with the next one: it ends in a backslash and is no comment line.
bool is_continued(std::string_view line) {
  return line.ends_with('\\') && !text::trim_start(line).starts_with('#');
}

// The line without its continuation backslashes.
std::string_view without_backslashes(std::string_view line) {
  while (line.ends_with('\\'))
    line.remove_suffix(1);
  return line;
}

// The first physical line of an entry split for rewriting: what stands before a continuation
// "\" and the blanks before it, and that rest.
std::pair<std::string_view, std::string_view> split_continuation(std::string_view line) {
  if (!is_continued(line))
    return {line, {}};
  auto head = text::trim_end(without_backslashes(line));
  return {head, line.substr(head.size())};
}

const Dependency* find_kept(const DependencyList& kept, std::string_view name) {
  for (const auto& dep : kept)
    if (dep.name == name)
      return &dep;
  return nullptr;
}

bool is_scheme_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '-' || c == '.';
}

// A requirement written as an address ("https://", "git+", "file:") or a path (".", "/", "~").
bool names_address_or_path(std::string_view text) {
  if (text.starts_with('.') || text.starts_with('/') || text.starts_with('~') ||
      text.starts_with("git+") || text.starts_with("file:"))
    return true;
  auto scheme = text.find("://");
  if (scheme == std::string_view::npos || scheme == 0)
    return false;
  auto head = text.substr(0, scheme);
  return std::all_of(head.begin(), head.end(), is_scheme_char);
}

} // namespace

std::vector<Entry> entries(const std::vector<std::string_view>& lines) {
  std::vector<Entry> out;
  for (std::size_t i = 0; i < lines.size();) {
    Entry entry{i, 0, {}};
    while (i < lines.size()) {
      auto line = lines[i++];
      ++entry.count;
      // pip keeps a comment line inside a continuation apart from the text before it.
      if (!entry.text.empty() && text::trim_start(line).starts_with('#'))
        entry.text += ' ';
      bool continued = is_continued(line);
      entry.text += continued ? without_backslashes(line) : line;
      if (!continued)
        break;
    }
    out.push_back(std::move(entry));
  }
  return out;
}

bool carries_hashes(std::string_view text) {
  auto body = text.substr(0, text.find('#'));
  for (auto word : text::split_whitespace(body.substr(options_start(body))))
    if (word == "--hash" || word.starts_with("--hash="))
      return true;
  return false;
}

std::optional<ParsedRequirement> parse_requirement_line(std::string_view line) {
  auto text = text::trim(line.substr(0, line.find('#')));
  if (text.empty() || text.front() == '-')
    return std::nullopt;
  // A direct reference may carry credentials in its address: it must never reach the index.
  if (text.find(" @ ") != std::string_view::npos || pypi::is_direct_reference(text) ||
      names_address_or_path(text))
    return std::nullopt;
  text = text.substr(0, options_start(text));
  text = text::trim(text.substr(0, text.find(';')));
  if (text.empty())
    return std::nullopt;
  auto parts = pypi::split_requirement(text);
  if (!parts)
    return std::nullopt;
  auto name = text::trim(parts->head.substr(0, parts->head.find('[')));
  if (name.empty())
    return std::nullopt;
  return ParsedRequirement{std::string(name), std::string(parts->head),
                           parts->spec.empty() ? "*" : std::string(parts->spec),
                           std::string(parts->open), std::string(parts->close)};
}

std::string rewrite_requirement_line(std::string_view line, const Dependency& dep,
                                     bool preserve_range) {
  if (!dep.latest)
    return std::string(line);
  auto parsed = parse_requirement_line(line);
  if (!parsed || parsed->name != dep.name)
    return std::string(line);
  const auto& latest = *dep.latest;
  auto spec = "==" + latest;
  if (preserve_range) {
    // A version part without a number has nowhere to put the new one: gluing it to the name (or
    // to "*") would not be a requirement at all.
    auto kept = pypi::preserved_spec(parsed->spec, latest);
    if (!kept)
      return std::string(line);
    // Kept operators that would not admit the newest version ("<1") pin it instead.
    if (pypi::may_keep_range(*kept, latest, pypi::Grammar::Pep440))
      spec = std::move(*kept);
  }

  auto rest = text::trim_start(line);
  auto leading = line.substr(0, line.size() - rest.size());
  std::string_view comment;
  auto body = rest;
  if (auto hash = rest.find('#'); hash != std::string_view::npos) {
    comment = rest.substr(hash);
    body = rest.substr(0, hash);
  }
  body = text::trim(body);
  auto options = body.substr(options_start(body));
  body = body.substr(0, body.size() - options.size());
  std::string_view marker;
  if (auto semi = body.find(';'); semi != std::string_view::npos)
    marker = body.substr(semi);

  std::string out(leading);
  out += parsed->name_with_extras;
  out += parsed->open;
  out += spec;
  out += parsed->close;
  out += marker;
  out += options;
  if (!comment.empty()) {
    if (out.empty() || out.back() != ' ')
      out += ' ';
    out += comment;
  }
  return out;
}

std::string rewrite_requirements(std::string_view text, const DependencyList& kept,
                                 bool preserve_range) {
  auto lines = text::split_lines(text);
  std::vector<std::string> out(lines.begin(), lines.end());
  for (const auto& entry : entries(lines)) {
    auto parsed = parse_requirement_line(entry.text);
    const auto* dep = parsed ? find_kept(kept, parsed->name) : nullptr;
    // Hashes pin the current release's files: a new version there would fail every install.
    if (!dep || carries_hashes(entry.text))
      continue;
    // Only a requirement that its first line names whole is rewritten, on that line.
    auto [head, tail] = split_continuation(lines[entry.first]);
    auto first = parse_requirement_line(head);
    if (!first || first->name != parsed->name || first->spec != parsed->spec)
      continue;
    out[entry.first] = rewrite_requirement_line(head, *dep, preserve_range) + std::string(tail);
  }
  return text::join_lines(out, text);
}

std::vector<std::string> hash_pinned(std::string_view text, const DependencyList& kept) {
  std::vector<std::string> names;
  for (const auto& entry : entries(text::split_lines(text))) {
    auto parsed = parse_requirement_line(entry.text);
    if (!parsed || !find_kept(kept, parsed->name) || !carries_hashes(entry.text))
      continue;
    if (std::find(names.begin(), names.end(), parsed->name) == names.end())
      names.push_back(parsed->name);
  }
  return names;
}

async::Task<Result<std::string>> fetch_latest(http::Client client, std::string name) {
  return pypi::fetch_latest(std::move(client), std::move(name));
}

async::Task<Dependency> check_dependency(http::Client client, Dependency dep) {
  return pypi::check_dependency(std::move(client), std::move(dep));
}

} // namespace requirements

async::Task<Result<DependencyList>>
RequirementsPlugin::list_dependencies(const fs::path& dir) const {
  auto text = fs_util::read_utf8_file(dir / "requirements.txt");
  if (!text)
    co_return fail(text.error());
  DependencyList deps;
  for (const auto& entry : requirements::entries(text::split_lines(*text)))
    if (auto parsed = requirements::parse_requirement_line(entry.text))
      deps.push_back(listed_dependency(std::move(parsed->name), std::move(parsed->spec),
                                       DependencyKind::Normal));
  co_return deps;
}

async::Task<Result<DependencyList>> RequirementsPlugin::check_updates(const fs::path& dir,
                                                                      const Config& config) const {
  plugin::Lookup lookup = [client = client()](Dependency dep) {
    return pypi::look_up(client, std::move(dep));
  };
  return plugin::check_with(*this, dir, config.pypi_concurrency, std::move(lookup));
}

async::Task<Result<std::size_t>>
RequirementsPlugin::update(const fs::path& dir, const std::vector<std::string>& selected,
                           const Config& config) const {
  // The text read before the look-ups is the one rewritten.
  auto path = dir / "requirements.txt";
  auto text = fs_util::read_utf8_file(path);
  if (!text)
    co_return fail(std::move(text.error()));
  auto checked = co_await check_updates(dir, config);
  if (!checked)
    co_return fail(std::move(checked.error()));
  auto kept = plugin::select_for_update(*checked, selected);
  for (const auto& name : requirements::hash_pinned(*text, kept))
    fmt::print(stderr,
               "  warning: not updating {} in {}: its --hash options pin the current version's "
               "files\n",
               name, path.string());
  auto updated = requirements::rewrite_requirements(*text, kept, config.preserve_range);
  // Nothing rewritten leaves the file as it is, its time stamp included.
  if (updated == *text)
    co_return 0;
  if (auto written = fs_util::write_file_atomic(path, updated); !written)
    co_return fail(std::move(written.error()));
  co_return co_await plugin::count_rewritten(*this, dir, *checked);
}

} // namespace bramix::plugins
