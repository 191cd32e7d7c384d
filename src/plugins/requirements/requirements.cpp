#include "plugins/requirements/requirements.hpp"

#include "platform/fs.hpp"
#include "platform/text.hpp"
#include "plugin/common.hpp"
#include "plugins/shared/pypi_common.hpp"

namespace bramix::plugins {

namespace requirements {

std::optional<ParsedRequirement> parse_requirement_line(std::string_view line) {
  auto text = text::trim(line.substr(0, line.find('#')));
  if (text.empty() || text.front() == '-')
    return std::nullopt;
  if (text.find(" @ ") != std::string_view::npos)
    return std::nullopt;
  text = text::trim(text.substr(0, text.find(';')));
  if (text.empty())
    return std::nullopt;
  auto op = pypi::find_operator(text);
  std::string_view with_extras = text;
  std::string_view spec = "*";
  if (op != std::string_view::npos) {
    with_extras = text::trim(text.substr(0, op));
    spec = text::trim(text.substr(op));
  }
  auto name = text::trim(with_extras.substr(0, with_extras.find('[')));
  if (name.empty())
    return std::nullopt;
  return ParsedRequirement{std::string(name), std::string(with_extras), std::string(spec)};
}

std::string rewrite_requirement_line(std::string_view line, const Dependency& dep,
                                     bool preserve_range) {
  if (!dep.latest)
    return std::string(line);
  auto parsed = parse_requirement_line(line);
  if (!parsed || parsed->name != dep.name)
    return std::string(line);
  auto prefix = plugin::range_prefix(parsed->spec);
  // A version part without a number has nowhere to put the new one: gluing it to the name (or
  // to "*") would not be a requirement at all.
  if (preserve_range && prefix.size() == parsed->spec.size())
    return std::string(line);

  auto rest = text::trim_start(line);
  auto leading = line.substr(0, line.size() - rest.size());
  std::string_view comment;
  auto body = rest;
  if (auto hash = rest.find('#'); hash != std::string_view::npos) {
    comment = rest.substr(hash);
    body = rest.substr(0, hash);
  }
  body = text::trim(body);
  std::string_view marker;
  if (auto semi = body.find(';'); semi != std::string_view::npos)
    marker = body.substr(semi);

  std::string out(leading);
  out += parsed->name_with_extras;
  out += preserve_range ? prefix : std::string("==");
  out += *dep.latest;
  out += marker;
  if (!comment.empty()) {
    if (out.empty() || out.back() != ' ')
      out += ' ';
    out += comment;
  }
  return out;
}

std::string rewrite_requirements(std::string_view text, const DependencyList& kept,
                                 bool preserve_range) {
  std::string out;
  out.reserve(text.size() + 64);
  bool first = true;
  for (auto line : text::split_lines(text)) {
    if (!first)
      out += '\n';
    first = false;
    const Dependency* match = nullptr;
    if (auto parsed = parse_requirement_line(line)) {
      for (const auto& dep : kept)
        if (dep.name == parsed->name) {
          match = &dep;
          break;
        }
    }
    if (match)
      out += rewrite_requirement_line(line, *match, preserve_range);
    else
      out += line;
  }
  if (!text.empty() && text.back() == '\n')
    out += '\n';
  return out;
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
  for (auto line : text::split_lines(*text))
    if (auto parsed = requirements::parse_requirement_line(line))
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

async::Task<Result<>> RequirementsPlugin::update(const fs::path& dir,
                                                 const std::vector<std::string>& selected,
                                                 const Config& config) const {
  // The text read before the look-ups is the one rewritten.
  auto path = dir / "requirements.txt";
  auto text = fs_util::read_utf8_file(path);
  if (!text)
    co_return fail(std::move(text.error()));
  auto checked = co_await check_updates(dir, config);
  if (!checked)
    co_return fail(std::move(checked.error()));
  auto kept = plugin::select_for_update(std::move(*checked), selected);
  co_return fs_util::write_file_atomic(
      path, requirements::rewrite_requirements(*text, kept, config.preserve_range));
}

} // namespace bramix::plugins
