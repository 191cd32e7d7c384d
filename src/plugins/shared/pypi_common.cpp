/*
 * Parses and rewrites Python requirement texts and checks them against the index's newest release.
 * split_requirement and is_direct_reference work by character positions only. preserved_spec keeps
 * one clause and puts the new version into it. admits judges a text by PEP 440 or Poetry rules,
 * and is_up_to_date and may_keep_range build on it. fetch_latest reads info.version from the
 * index, look_up stores it together with up_to_date, and check_dependency turns a failed look-up
 * into a marked dependency.
 */
#include "plugins/shared/pypi_common.hpp"

#include "http/fetch.hpp"
#include "http/services.hpp"
#include "platform/json/record.hpp"
#include "platform/text.hpp"
#include "platform/versioning/pep440.hpp"
#include "platform/versioning/poetry.hpp"
#include "plugin/common.hpp"
#include "plugin/remote_text.hpp"

#include <algorithm>
#include <functional>
#include <tuple>

namespace bramix::json {
template <> struct Record<plugins::pypi::PypiInfo> {
  static constexpr std::string_view name = "PypiInfo";
  static constexpr auto fields = std::tuple{required("version", &plugins::pypi::PypiInfo::version)};
};
template <> struct Record<plugins::pypi::PypiResponse> {
  static constexpr std::string_view name = "PypiResponse";
  static constexpr auto fields = std::tuple{required("info", &plugins::pypi::PypiResponse::info)};
};
} // namespace bramix::json

namespace bramix::plugins::pypi {

std::size_t find_operator(std::string_view text) {
  return text.find_first_of("<>=!~");
}

std::optional<RequirementParts> split_requirement(std::string_view requirement) {
  // Searching for "(" together with the operators lets whichever comes first decide between the
  // parenthesised form and the plain form.
  auto at = requirement.find_first_of("(<>=!~");
  if (at == std::string_view::npos)
    return RequirementParts{text::trim(requirement), {}, {}, {}};
  auto head = text::trim(requirement.substr(0, at));
  if (requirement[at] != '(')
    return RequirementParts{head, {}, text::trim(requirement.substr(at)), {}};
  auto close = requirement.find(')', at);
  if (close == std::string_view::npos || !text::trim(requirement.substr(close + 1)).empty())
    return std::nullopt;
  auto inner = requirement.substr(at + 1, close - at - 1);
  // trim_start(inner) ends at the ")", so close minus its length is where the trimmed specifiers
  // begin; blank-only parentheses give close itself and an empty spec.
  auto spec_begin = close - text::trim_start(inner).size();
  auto spec = text::trim(inner);
  auto head_end = static_cast<std::size_t>(head.data() - requirement.data()) + head.size();
  auto spec_end = spec_begin + spec.size();
  // For "poetry (>=2.1,<3)": head ends at 6 and spec spans 8 to 16, so open is " (" and close is
  // ")". The four parts are contiguous, so replacing spec keeps the original spacing.
  return RequirementParts{head, requirement.substr(head_end, spec_begin - head_end),
                          requirement.substr(spec_begin, spec.size()),
                          requirement.substr(spec_end, close + 1 - spec_end)};
}

namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-' || c == '_';
}

std::size_t skip(std::string_view text, std::size_t at, bool (*pred)(char)) {
  while (at < text.size() && pred(text[at]))
    ++at;
  return at;
}

} // namespace

bool is_direct_reference(std::string_view requirement) {
  // Blanks, then at least one name character; an empty name cannot be a direct reference.
  auto at = skip(requirement, 0, is_blank);
  auto name_end = skip(requirement, at, is_name_char);
  if (name_end == at)
    return false;
  at = skip(requirement, name_end, is_blank);
  if (at < requirement.size() && requirement[at] == '[') {
    auto extras_end = requirement.find(']', at);
    if (extras_end == std::string_view::npos)
      return false;
    at = skip(requirement, extras_end + 1, is_blank);
  }
  // Only an "@" after the name or extras counts: "pkg==1.0" stops at "=", while "pkg [x] @ url" is
  // accepted.
  return at < requirement.size() && requirement[at] == '@';
}

namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

std::string_view clause_operator(std::string_view clause) {
  // min turns npos into the whole clause when it is all operator characters; a bare version such
  // as "1.15.*" has an empty operator.
  return clause.substr(0, std::min(clause.find_first_not_of("<>=!~"), clause.size()));
}

bool bounds_from_below(std::string_view op) {
  return op == ">=" || op == ">" || op == "~=" || op == "==" || op == "===";
}

// The first clause that bounds from below, else the first clause; trimmed.
std::string_view kept_clause(std::string_view spec) {
  std::optional<std::string_view> first;
  // For "<3,>=2.1" the clause "<3" sets no lower bound, so ">=2.1" is returned; a spec without one
  // returns its first clause, and an empty spec returns an empty clause.
  for (std::string_view rest = spec;;) {
    auto comma = std::min(rest.find(','), rest.size());
    auto clause = text::trim(rest.substr(0, comma));
    if (!first)
      first = clause;
    if (bounds_from_below(clause_operator(clause)))
      return clause;
    if (comma == rest.size())
      return *first;
    rest.remove_prefix(comma + 1);
  }
}

// A version text split around its release numbers: "1!2.0.post1" is "1!", {2, 0}, ".post1".
struct ReleaseParts {
  std::string_view epoch;
  std::vector<std::string_view> release;
  std::string_view rest;
};

ReleaseParts split_release(std::string_view version) {
  ReleaseParts parts;
  if (auto bang = version.find('!'); bang != std::string_view::npos) {
    parts.epoch = version.substr(0, bang + 1);
    version.remove_prefix(bang + 1);
  }
  std::size_t at = 0;
  while (at < version.size() && is_digit(version[at])) {
    auto end = at;
    while (end < version.size() && is_digit(version[end]))
      ++end;
    parts.release.push_back(version.substr(at, end - at));
    at = end;
    // A "." continues the release only before a digit: "2.0.post1" stops after "0" with rest
    // ".post1", and "1.15.*" stops with rest ".*".
    if (at + 1 < version.size() && version[at] == '.' && is_digit(version[at + 1]))
      ++at;
    else
      break;
  }
  parts.rest = version.substr(at);
  return parts;
}

// The epoch and the first `count` release numbers of `parts`, padded with zeros.
std::string release_prefix(const ReleaseParts& parts, std::size_t count) {
  std::string out(parts.epoch);
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0)
      out += '.';
    // Missing numbers become "0": release {3} with count 2 gives "3.0".
    out += i < parts.release.size() ? parts.release[i] : std::string_view("0");
  }
  return out;
}

// `latest` with `count` release segments: cut (its suffix goes with the cut numbers) or padded
// with zeros.
std::string with_release_segments(std::string_view latest, std::size_t count) {
  auto parts = split_release(latest);
  if (parts.release.empty() || count == 0 || count == parts.release.size())
    return std::string(latest);
  auto out = release_prefix(parts, count);
  // The suffix survives only padding: "3rc1" with count 2 gives "3.0rc1", while "3.1.2rc1" gives
  // "3.1", its suffix going with the cut "2".
  if (count > parts.release.size())
    out += parts.rest;
  return out;
}

// Whether a kept clause matches a prefix of the release ("==2.25.*", Poetry's bare "1.15.*")
// that `latest` can take the place of: its new version then ends in the wildcard too, or the
// range would shrink to one release.
bool is_prefix_match(std::string_view op, std::string_view version, std::string_view latest) {
  return (op == "==" || op.empty()) && version.ends_with(".*") &&
         versioning::pep440::parse_version(latest) && !split_release(latest).release.empty();
}

} // namespace

std::optional<std::string> preserved_spec(std::string_view spec, std::string_view latest) {
  auto clause = kept_clause(spec);
  // Everything before the first digit, the operator and any blanks, is copied unchanged into the
  // result.
  auto digit = std::find_if(clause.begin(), clause.end(), is_digit);
  if (digit == clause.end())
    return std::nullopt;
  auto cut = static_cast<std::size_t>(digit - clause.begin());
  std::string out(clause.substr(0, cut));
  auto op = clause_operator(clause);
  auto old_version = clause.substr(cut);
  auto old_segments = split_release(old_version).release.size();
  // Traced with latest "3.1.4": "==2.25.*" keeps two segments and gives "==3.1.*"; "~=2.0" gives
  // "~=3.1"; ">=2.1" gives ">=3.1.4".
  if (is_prefix_match(op, old_version, latest))
    out += release_prefix(split_release(latest), old_segments) + ".*";
  else if (op == "~=")
    out += with_release_segments(latest, old_segments);
  else
    out += latest;
  return out;
}

bool admits(std::string_view requirement, std::string_view latest, Grammar grammar) {
  namespace pep440 = versioning::pep440;
  namespace poetry = versioning::poetry;
  auto version = pep440::parse_version(latest);
  if (!version)
    return false;
  if (grammar == Grammar::Poetry) {
    auto constraint = poetry::parse_constraint(requirement);
    return constraint && poetry::allows(*constraint, *version);
  }
  // "*" is answered before the specifier parser runs, admitting any version that parsed.
  if (requirement == "*")
    return true;
  auto set = pep440::parse_specifiers(requirement);
  return set && pep440::contains(*set, *version);
}

bool is_up_to_date(std::string_view current, std::string_view latest, Grammar grammar) {
  // Comparing the texts first lets an identical but unparsable version count as up to date, which
  // admits alone would reject.
  return current == latest || admits(current, latest, grammar);
}

bool may_keep_range(std::string_view new_spec, std::string_view latest, Grammar grammar) {
  return !versioning::pep440::parse_version(latest) || admits(new_spec, latest, grammar);
}

async::Task<Result<std::string>> fetch_latest(http::Client client, std::string name) {
  std::function<http::Request()> request = [client = std::move(client),
                                            url = http::pypi_url() + "/pypi/" + name + "/json"] {
    return http::Request{client, url, {}};
  };
  auto document = co_await http::get_json_with_retries<PypiResponse>(std::move(request));
  if (!document)
    co_return fail(std::move(document.error()));
  // A version that the remote check rejects fails the look-up with that check's error.
  if (auto accepted = plugin::accept_remote(plugin::RemoteGrammar::Pep440, document->info.version);
      !accepted)
    co_return fail(std::move(accepted.error()));
  co_return std::move(document->info.version);
}

async::Task<Result<Dependency>> look_up(http::Client client, Dependency dep, Grammar grammar) {
  auto latest = co_await fetch_latest(std::move(client), dep.name);
  if (!latest)
    co_return fail(std::move(latest.error()));
  // up_to_date is computed before *latest is moved into dep.latest; in the other order it would
  // compare against a moved-from string.
  dep.up_to_date = is_up_to_date(dep.current, *latest, grammar);
  dep.latest = std::move(*latest);
  co_return dep;
}

async::Task<Dependency> check_dependency(http::Client client, Dependency dep) {
  // dep is copied, not moved, into look_up because the failure path still passes it to
  // mark_lookup_failed.
  auto found = co_await look_up(std::move(client), dep);
  if (!found)
    co_return plugin::mark_lookup_failed(std::move(dep), found.error());
  co_return std::move(*found);
}

} // namespace bramix::plugins::pypi
