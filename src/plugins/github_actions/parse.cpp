/*
 * Works on the text of uses: values: it extracts an action and ref, compares refs by their leading
 * dotted numbers, chooses the ref an update writes, and rewrites one line in place. Parsing and
 * rewriting share ends_reference, so a token stops at the same character in both.
 */
#include "plugins/github_actions/parse.hpp"

#include "platform/text.hpp"
#include "platform/versioning/numbers.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace bramix::plugins::github_actions {

namespace {

constexpr std::string_view BRANCH_NAMES[] = {"main", "master", "stable", "beta", "nightly"};

bool is_branch_name(std::string_view ref) {
  return std::find(std::begin(BRANCH_NAMES), std::end(BRANCH_NAMES), ref) != std::end(BRANCH_NAMES);
}

std::string_view strip_both(std::string_view s, char c) {
  while (!s.empty() && s.front() == c)
    s.remove_prefix(1);
  while (!s.empty() && s.back() == c)
    s.remove_suffix(1);
  return s;
}

// Where a reference written in a flow mapping or sequence, or followed by a comment, stops.
bool ends_reference(char c) {
  return c == ',' || c == '}' || c == ']' || c == '#';
}

std::string_view cut_at_reference_end(std::string_view word) {
  auto end = std::find_if(word.begin(), word.end(), ends_reference);
  return word.substr(0, static_cast<std::size_t>(end - word.begin()));
}

} // namespace

std::optional<ActionRef> parse_action_ref(std::string_view value) {
  auto words = text::split_whitespace(value);
  if (words.empty())
    return std::nullopt;
  // The word is cut first, then stripped of outer double quotes, then of single quotes. For
  // example, "'actions/cache@v3'," becomes actions/cache@v3.
  auto word = strip_both(strip_both(cut_at_reference_end(words.front()), '"'), '\'');
  if (word.starts_with("./") || word.starts_with("docker://") || word.starts_with("${{"))
    return std::nullopt;
  auto at = word.rfind('@');
  if (at == std::string_view::npos)
    return std::nullopt;
  auto action = word.substr(0, at);
  auto ref = word.substr(at + 1);
  if (action.find('/') == std::string_view::npos || ref.empty())
    return std::nullopt;
  return ActionRef{std::string(action), std::string(ref)};
}

std::optional<ActionRef> parse_uses_value(std::string_view line) {
  auto t = text::trim_start(line);
  // Anything of four bytes or fewer cannot hold the five-byte "uses:" key.
  if (t.empty() || t.starts_with('#') || t.size() <= 4)
    return std::nullopt;
  std::string_view rest;
  if (t.starts_with("uses:"))
    rest = t.substr(5);
  else if (t.starts_with("- uses:"))
    rest = t.substr(7);
  else
    return std::nullopt;
  return parse_action_ref(text::trim(rest));
}

std::optional<std::string> action_repo(std::string_view action) {
  auto first = action.find('/');
  if (first == std::string_view::npos)
    return std::nullopt;
  auto second = action.find('/', first + 1);
  // With no second '/', npos keeps the whole name. "actions/cache/save" gives "actions/cache", and
  // "owner/repo" stays as it is.
  return std::string(action.substr(0, second));
}

bool is_commit_pin(std::string_view ref) {
  return ref.size() == 40 &&
         std::all_of(ref.begin(), ref.end(), [](unsigned char c) { return std::isxdigit(c); });
}

std::optional<std::vector<std::uint64_t>> version_prefix(std::string_view ref) {
  while (ref.starts_with('v'))
    ref.remove_prefix(1);
  std::size_t n = versioning::dotted_numbers_length(ref);
  if (n == 0)
    return std::nullopt;
  return versioning::parse_dotted_numbers(ref.substr(0, n));
}

std::string_view newer_action_ref(std::string_view a, std::string_view b) {
  auto pa = version_prefix(a);
  auto pb = version_prefix(b);
  if (pa && pb && versioning::compare_numbers(*pb, *pa) > 0)
    return b;
  return a;
}

bool action_ref_matches(std::string_view current, std::string_view latest) {
  if (current == latest || is_branch_name(current))
    return true;
  auto slash = current.rfind('/');
  // Only the last '/' segment of current is compared, so "releases/v2" is read as "v2".
  auto last_segment = slash == std::string_view::npos ? current : current.substr(slash + 1);
  auto cur = version_prefix(last_segment);
  auto lat = version_prefix(latest);
  // current's numbers must be a prefix of latest's. "v4" admits "v4.2.2" ([4] against [4,2,2]),
  // "v4.1" does not, and "v4.2" never admits the shorter "v4".
  if (!cur || !lat || lat->size() < cur->size())
    return false;
  return std::equal(cur->begin(), cur->end(), lat->begin());
}

std::optional<std::string> replacement_ref(std::string_view current, std::string_view latest) {
  if (current == latest || is_branch_name(current) || is_commit_pin(current))
    return std::nullopt;
  // A ref without '/' is always replaced: "v4" with latest "v4.2.2" becomes "v4.2.2". A path-like
  // ref such as "releases/v2" is replaced only when latest falls outside it.
  if (current.find('/') == std::string_view::npos || !action_ref_matches(current, latest))
    return std::string(latest);
  return std::nullopt;
}

std::string rewrite_uses_line(std::string_view line, const ReplacementMap& map) {
  auto key = line.find("uses:");
  if (key == std::string_view::npos)
    return std::string(line);
  auto pos = key + 5;
  while (auto n = text::leading_space_length(line.substr(pos)))
    pos += n;
  // One opening quote is skipped, so the new ref lands inside the quotes and the closing quote
  // stays in the kept suffix.
  if (pos < line.size() && (line[pos] == '\'' || line[pos] == '"'))
    ++pos;
  auto end = pos;
  while (end < line.size() && line[end] != '\'' && line[end] != '"' && !ends_reference(line[end]) &&
         text::leading_space_length(line.substr(end)) == 0)
    ++end;
  auto token = line.substr(pos, end - pos);
  auto parsed = parse_uses_value("uses: " + std::string(token));
  if (!parsed || is_commit_pin(parsed->ref))
    return std::string(line);
  auto entry = map.find(parsed->action);
  // Only a token that reads exactly as action@ref is replaced, so a token the parser had to trim
  // is left as written.
  if (entry == map.end() || token != parsed->action + "@" + parsed->ref)
    return std::string(line);
  // Example: "  - uses: actions/checkout@v3 # ci" with checkout mapped to "v4" keeps "  - uses: ",
  // writes actions/checkout@v4 and keeps " # ci".
  std::string out(line.substr(0, pos));
  out += parsed->action;
  out += '@';
  out += entry->second;
  out += line.substr(end);
  return out;
}

} // namespace bramix::plugins::github_actions
