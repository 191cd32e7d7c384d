/*
 * Parses Cargo requirement text into comparators and tests versions against them. parse_req
 * handles a lone wildcard itself, then calls take_comparator repeatedly; each call consumes an
 * operator, up to three numbers or wildcards, and a pre-release and build from the front of a
 * string_view it advances, and commas separate the comparators. matches runs matches_one on every
 * comparator, which picks a helper by operator that compares major, minor, patch and then
 * pre-release in that order. Afterwards matches applies the pre-release opt-in rule.
 */
#include "platform/versioning/cargo.hpp"

namespace bramix::versioning::cargo {

namespace {

// Cargo refuses a requirement with more comparators than this.
constexpr std::size_t MAX_COMPARATORS = 32;

bool is_wildcard(char c) {
  return c == '*' || c == 'x' || c == 'X';
}

void skip_spaces(std::string_view& s) {
  while (!s.empty() && s.front() == ' ')
    s.remove_prefix(1);
}

bool is_ident_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
         c == '.';
}

// The identifier run of a pre-release or build part: it ends at the first other character.
std::string_view take_identifiers(std::string_view& s) {
  std::size_t n = 0;
  while (n < s.size() && is_ident_char(s[n]))
    ++n;
  auto out = s.substr(0, n);
  s.remove_prefix(n);
  return out;
}

std::optional<Op> take_op(std::string_view& s) {
  if (s.empty())
    return std::nullopt;
  switch (s[0]) {
  case '=':
    s.remove_prefix(1);
    return Op::Exact;
  case '>':
    if (s.size() > 1 && s[1] == '=') {
      s.remove_prefix(2);
      return Op::GreaterEq;
    }
    s.remove_prefix(1);
    return Op::Greater;
  case '<':
    if (s.size() > 1 && s[1] == '=') {
      s.remove_prefix(2);
      return Op::LessEq;
    }
    s.remove_prefix(1);
    return Op::Less;
  case '~':
    s.remove_prefix(1);
    return Op::Tilde;
  case '^':
    s.remove_prefix(1);
    return Op::Caret;
  default:
    return std::nullopt;
  }
}

std::optional<Comparator> take_comparator(std::string_view& s) {
  Comparator c;
  auto op = take_op(s);
  // default_op records that no operator was written; only then does a wildcard make the comparator
  // Op::Wildcard, so "1.*" becomes a wildcard while "^1.*" stays a caret with minor absent.
  bool default_op = !op;
  c.op = op.value_or(Op::Caret);
  skip_spaces(s);
  auto major = semver::take_number(s);
  if (!major)
    return std::nullopt;
  c.major = *major;
  bool wildcard = false;
  if (s.starts_with('.')) {
    s.remove_prefix(1);
    if (!s.empty() && is_wildcard(s[0])) {
      s.remove_prefix(1);
      wildcard = true;
    } else {
      c.minor = semver::take_number(s);
      if (!c.minor)
        return std::nullopt;
    }
  }
  if (s.starts_with('.')) {
    s.remove_prefix(1);
    if (!s.empty() && is_wildcard(s[0])) {
      s.remove_prefix(1);
      wildcard = true;
    } else if (wildcard) {
      return std::nullopt; // "1.*.3"
    } else {
      c.patch = semver::take_number(s);
      if (!c.patch)
        return std::nullopt;
    }
  }
  if (wildcard && default_op)
    c.op = Op::Wildcard;
  // Pre-release and build are read only after a full patch; in "1.2-beta" the "-beta" stays in
  // `s`, and parse_req then fails because it is not a comma.
  if (c.patch && s.starts_with('-')) {
    s.remove_prefix(1);
    auto pre = semver::parse_prerelease(take_identifiers(s));
    if (!pre)
      return std::nullopt;
    c.pre = std::move(*pre);
  }
  if (c.patch && s.starts_with('+')) {
    s.remove_prefix(1);
    // Build metadata is checked and then discarded, because Comparator has no field for it.
    if (!semver::parse_build(take_identifiers(s)))
      return std::nullopt;
  }
  skip_spaces(s);
  return c;
}

int cmp_pre(const Comparator& c, const semver::Version& v) {
  return semver::compare_prerelease(v.pre, c.pre);
}

bool matches_exact(const Comparator& c, const semver::Version& v) {
  if (v.major != c.major)
    return false;
  if (c.minor && v.minor != *c.minor)
    return false;
  if (c.patch && v.patch != *c.patch)
    return false;
  return v.pre == c.pre;
}

bool matches_greater(const Comparator& c, const semver::Version& v) {
  if (v.major != c.major)
    return v.major > c.major;
  // With minor absent, the same major is never greater: ">1" refuses 1.5.0 and accepts 2.0.0.
  if (!c.minor)
    return false;
  if (v.minor != *c.minor)
    return v.minor > *c.minor;
  if (!c.patch)
    return false;
  if (v.patch != *c.patch)
    return v.patch > *c.patch;
  return cmp_pre(c, v) > 0;
}

bool matches_less(const Comparator& c, const semver::Version& v) {
  if (v.major != c.major)
    return v.major < c.major;
  if (!c.minor)
    return false;
  if (v.minor != *c.minor)
    return v.minor < *c.minor;
  if (!c.patch)
    return false;
  if (v.patch != *c.patch)
    return v.patch < *c.patch;
  return cmp_pre(c, v) < 0;
}

bool matches_tilde(const Comparator& c, const semver::Version& v) {
  if (v.major != c.major)
    return false;
  if (c.minor && v.minor != *c.minor)
    return false;
  if (c.patch && v.patch != *c.patch)
    return v.patch > *c.patch;
  return cmp_pre(c, v) >= 0;
}

bool matches_caret(const Comparator& c, const semver::Version& v) {
  if (v.major != c.major)
    return false;
  if (!c.minor)
    return true;
  auto minor = *c.minor;
  // "^1.2" admits any 1.x with minor at least 2; "^0.2" admits only minor 2.
  if (!c.patch)
    return c.major > 0 ? v.minor >= minor : v.minor == minor;
  auto patch = *c.patch;
  // There are three cases. With major above 0, minor and patch may rise. With 0.minor and minor
  // above 0, the minor is locked. With 0.0.p, both are locked, so "^0.0.3" admits only 0.0.3 and
  // its pre-release check.
  if (c.major > 0) {
    if (v.minor != minor)
      return v.minor > minor;
    if (v.patch != patch)
      return v.patch > patch;
  } else if (minor > 0) {
    if (v.minor != minor)
      return false;
    if (v.patch != patch)
      return v.patch > patch;
  } else if (v.minor != minor || v.patch != patch) {
    return false;
  }
  return cmp_pre(c, v) >= 0;
}

bool matches_one(const Comparator& c, const semver::Version& v) {
  switch (c.op) {
  case Op::Exact:
  // A wildcard comparator matches like an exact one whose wildcard parts are absent, so "1.2.*"
  // accepts any 1.2.x with the same pre-release as the comparator.
  case Op::Wildcard:
    return matches_exact(c, v);
  case Op::Greater:
    return matches_greater(c, v);
  case Op::GreaterEq:
    return matches_exact(c, v) || matches_greater(c, v);
  case Op::Less:
    return matches_less(c, v);
  case Op::LessEq:
    return matches_exact(c, v) || matches_less(c, v);
  case Op::Tilde:
    return matches_tilde(c, v);
  case Op::Caret:
    return matches_caret(c, v);
  }
  // Reached only for a value outside the enum.
  return false;
}

} // namespace

std::optional<VersionReq> parse_req(std::string_view text) {
  skip_spaces(text);
  VersionReq req;
  // A lone wildcard is the match-all requirement; it cannot be combined with others.
  if (!text.empty() && is_wildcard(text[0])) {
    auto rest = text.substr(1);
    skip_spaces(rest);
    if (rest.empty())
      return req;
    return std::nullopt;
  }
  while (true) {
    auto c = take_comparator(text);
    if (!c)
      return std::nullopt;
    req.comparators.push_back(std::move(*c));
    // The check comes after the push, so 32 comparators are accepted and a 33rd fails.
    if (req.comparators.size() > MAX_COMPARATORS)
      return std::nullopt;
    if (text.empty())
      return req;
    if (text[0] != ',')
      return std::nullopt;
    text.remove_prefix(1);
    skip_spaces(text);
  }
}

std::optional<semver::Version> parse_version(std::string_view text) {
  return semver::parse(text);
}

bool matches(const VersionReq& req, const semver::Version& version) {
  // An empty requirement (a lone wildcard) passes this loop for every version, but a pre-release
  // version then fails below, since no comparator opts in.
  for (const auto& c : req.comparators)
    if (!matches_one(c, version))
      return false;
  if (version.pre.empty())
    return true;
  // For example, ">=1.2.3-alpha" lets 1.2.3-beta through, while 1.3.0-beta fails the first loop
  // already.
  for (const auto& c : req.comparators)
    if (c.major == version.major && c.minor == version.minor && c.patch == version.patch &&
        !c.pre.empty())
      return true;
  return false;
}

} // namespace bramix::versioning::cargo
