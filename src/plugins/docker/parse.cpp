/*
 * Parses single manifest lines into image references with their byte spans, and splices a new tag
 * into those spans. It also maps image names to Docker Hub repositories and compares version-like
 * tags. parse_line and parse_workflow_occurrence pick the FROM or keyed parser. Both feed the
 * token they find to parse_image_reference and record where it sits in the original line, and
 * replace_occurrence later replaces exactly those bytes. parse_version_tag and select_newer_tag
 * work only on tag text, and a candidate must carry the current tag's suffix.
 */
#include "plugins/docker/parse.hpp"

#include "platform/text.hpp"
#include "platform/versioning/numbers.hpp"

#include <algorithm>
#include <charconv>

namespace bramix::plugins::docker {

namespace {

// Folds ASCII letters only, so "FROM", "from" and "From" all start a Dockerfile line; other bytes
// must match exactly.
bool iequals_ascii(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
           return lower(x) == lower(y);
         });
}

// Offset of `part` inside `whole`; `part` must be a view into it.
std::size_t offset_in(std::string_view whole, std::string_view part) {
  return static_cast<std::size_t>(part.data() - whole.data());
}

std::optional<ParsedOccurrence> parse_from_line(std::string_view line) {
  auto t = text::trim_start(line);
  if (t.starts_with('#'))
    return std::nullopt;
  auto tokens = text::split_whitespace(t);
  if (tokens.empty() || !iequals_ascii(tokens[0], "from"))
    return std::nullopt;
  std::size_t i = 1;
  // Skips option tokens such as "--platform=linux/amd64". A lone "-" or any token without the
  // leading dashes ends the skip, and a line of only FROM and options yields none.
  while (i < tokens.size() && tokens[i].size() > 1 && tokens[i].starts_with("--"))
    ++i;
  if (i == tokens.size())
    return std::nullopt;
  // Only the first token after the options is read, so an "AS stage" alias after it is ignored.
  auto token = tokens[i];
  auto image = parse_image_reference(token);
  if (!image)
    return std::nullopt;
  // The token's own position, so that an option that happens to hold the same text is never
  // mistaken for the image.
  auto start = offset_in(line, token);
  return ParsedOccurrence{std::move(*image), start, start + token.size(), DependencyKind::Build};
}

// The compose syntax for `key` ("image:" or "container:").
std::optional<ParsedOccurrence> parse_keyed_line(std::string_view line, std::string_view key) {
  auto t = text::trim_start(line);
  // The key must start the trimmed line, so a "- image:" list item or "image :" does not match.
  if (t.empty() || t.starts_with('#') || !t.starts_with(key))
    return std::nullopt;
  auto v = text::trim_start(t.substr(key.size()));
  if (v.empty())
    return std::nullopt;
  std::string_view value;
  // A quoted value ends at the next quote of the same kind, and text after the closing quote is
  // ignored. An unclosed quote yields none.
  if (v.front() == '\'' || v.front() == '"') {
    auto close = v.find(v.front(), 1);
    if (close == std::string_view::npos)
      return std::nullopt;
    value = v.substr(1, close - 1);
  } else {
    // An unquoted value is its first whitespace-separated token cut at "#", so "nginx:1.25#note"
    // yields "nginx:1.25". v starts with a non-space here, so the split has a first token.
    auto token = text::split_whitespace(v).front();
    token = token.substr(0, token.find('#'));
    value = text::trim(token);
  }
  auto image = parse_image_reference(value);
  if (!image)
    return std::nullopt;
  // The value's own position: its text may also appear earlier ("image:image:1").
  auto start = offset_in(line, value);
  return ParsedOccurrence{std::move(*image), start, start + value.size(), DependencyKind::Normal};
}

} // namespace

std::optional<ParsedOccurrence> parse_line(std::string_view line, DependencyKind kind) {
  switch (kind) {
  case DependencyKind::Build:
    return parse_from_line(line);
  case DependencyKind::Normal:
    return parse_keyed_line(line, "image:");
  default:
    return std::nullopt;
  }
}

std::optional<ParsedOccurrence> parse_workflow_occurrence(std::string_view line) {
  return parse_keyed_line(line, "container:");
}

std::optional<ParsedImage> parse_image_reference(std::string_view text) {
  auto s = text::trim(text);
  // One pair of matching outer quotes is stripped, so the quoted and bare forms parse alike.
  if (s.size() >= 2 && (s.front() == '\'' || s.front() == '"') && s.back() == s.front())
    s = s.substr(1, s.size() - 2);
  // A "$" in any form is a build argument or an environment substitution: the reference names
  // no image until it is filled in.
  if (s.empty() || s.find('@') != std::string_view::npos || s.find('$') != std::string_view::npos)
    return std::nullopt;
  // Splits at the last colon, and a slash after that colon means the colon was a registry port.
  // "host:5000/app" therefore yields none, while "host:5000/app:2" splits into "host:5000/app" and
  // "2".
  auto colon = s.rfind(':');
  if (colon == std::string_view::npos || s.find('/', colon) != std::string_view::npos)
    return std::nullopt;
  auto name = text::trim(s.substr(0, colon));
  auto tag = text::trim(s.substr(colon + 1));
  if (name.empty() || tag.empty())
    return std::nullopt;
  return ParsedImage{std::string(name), std::string(tag)};
}

std::string replace_occurrence(std::string_view line, const ParsedOccurrence& occ,
                               std::string_view latest) {
  // The bytes before start and from end are kept, so quotes, comments and FROM options around the
  // reference survive. The name is written as parsed and trimmed.
  std::string out(line.substr(0, occ.start));
  out += occ.image.name;
  out += ':';
  out += latest;
  out += line.substr(occ.end);
  return out;
}

std::string rewrite_line(std::string_view line, const Dependency& dependency, DependencyKind kind) {
  // The line is parsed again instead of trusting stored offsets, so a line whose image or tag
  // differs from the record stays unchanged.
  auto occ = parse_line(line, kind);
  if (!occ || occ->image.name != dependency.name || occ->image.tag != dependency.current ||
      !dependency.latest)
    return std::string(line);
  return replace_occurrence(line, *occ, *dependency.latest);
}

std::optional<std::string> docker_hub_repo(std::string_view name) {
  auto slash = name.find('/');
  // Without a slash the whole name is the first component. A first component holding "." or ":",
  // or equal to "localhost", is a registry host. "ghcr.io/org/app" yields none, "docker.io/nginx"
  // yields "library/nginx", and "bitnami/redis" stays as it is.
  auto first = name.substr(0, slash);
  bool is_host = first.find('.') != std::string_view::npos ||
                 first.find(':') != std::string_view::npos || first == "localhost";
  std::string_view path = name;
  if (is_host) {
    if (std::find(std::begin(DOCKER_HUB_HOSTS), std::end(DOCKER_HUB_HOSTS), first) ==
            std::end(DOCKER_HUB_HOSTS) ||
        slash == std::string_view::npos)
      return std::nullopt;
    path = name.substr(slash + 1);
  }
  if (path.find('/') != std::string_view::npos)
    return std::string(path);
  return "library/" + std::string(path);
}

std::optional<VersionTag> parse_version_tag(std::string_view tag) {
  auto rest = tag;
  // One leading "v" is dropped, so "v1.2" and "1.2" carry the same numbers. The v never becomes
  // part of the suffix.
  if (rest.starts_with('v'))
    rest.remove_prefix(1);
  std::size_t n = versioning::dotted_numbers_length(rest);
  if (n == 0)
    return std::nullopt;
  auto numbers = versioning::parse_dotted_numbers(rest.substr(0, n));
  if (!numbers)
    return std::nullopt;
  // suffix is a view into tag, so the result is usable only while the caller's tag text lives.
  VersionTag out;
  out.numbers = std::move(*numbers);
  out.suffix = rest.substr(n);
  return out;
}

std::optional<std::string> select_newer_tag(std::string_view current,
                                            const std::vector<std::string>& candidates) {
  auto cur = parse_version_tag(current);
  if (!cur)
    return std::nullopt;
  const std::string* best = nullptr;
  std::vector<std::uint64_t> best_numbers;
  for (const auto& candidate : candidates) {
    // Only an exact textual repeat of current is skipped here. Another spelling of the same
    // numbers fails the greater-than test below.
    if (candidate == current)
      continue;
    auto parsed = parse_version_tag(candidate);
    // A candidate must carry the same suffix, so "1.25-alpine" is never moved to a plain "1.27",
    // while "v1.2" can move to "1.3".
    if (!parsed || parsed->suffix != cur->suffix)
      continue;
    if (versioning::compare_numbers(parsed->numbers, cur->numbers) <= 0)
      continue;
    // Only a strictly higher candidate replaces best, so among equal numbers the first listed
    // wins.
    if (best && versioning::compare_numbers(parsed->numbers, best_numbers) <= 0)
      continue;
    best = &candidate;
    best_numbers = std::move(parsed->numbers);
  }
  if (!best)
    return std::nullopt;
  return *best;
}

} // namespace bramix::plugins::docker
