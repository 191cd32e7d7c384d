/*
 * Parses, orders and prints Semantic Versioning 2.0.0 versions. parse reads three dot-joined
 * numbers through take_number, then splits the rest at the first "+" into a "-" pre-release part
 * and build metadata. parse_identifiers checks both, refusing leading zeros only in the
 * pre-release part. compare orders major, minor and patch as integers, then the pre-release lists
 * through compare_prerelease and compare_identifier, ignoring build; operator<=> and operator==
 * rest on it. to_string puts all the parts back, build included.
 */
#include "platform/versioning/semver.hpp"

namespace bramix::versioning::semver {

namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_ident_char(char c) {
  // Only ASCII letters, digits and the hyphen are accepted.
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view s) {
  for (char c : s)
    if (!is_digit(c))
      return false;
  return !s.empty();
}

std::optional<std::vector<std::string>> parse_identifiers(std::string_view text,
                                                          bool numeric_strict) {
  std::vector<std::string> out;
  while (true) {
    auto dot = text.find('.');
    auto ident = text.substr(0, dot);
    // Empty identifiers fail, so "", "a..b" and a trailing dot are refused.
    if (ident.empty())
      return std::nullopt;
    for (char c : ident)
      if (!is_ident_char(c))
        return std::nullopt;
    // Rejects "01" but keeps "0", and "0a", which is not numeric.
    if (numeric_strict && ident.size() > 1 && ident[0] == '0' && all_digits(ident))
      return std::nullopt;
    out.emplace_back(ident);
    if (dot == std::string_view::npos)
      return out;
    text.remove_prefix(dot + 1);
  }
}

// Numeric identifiers carry no leading zeros, so length then text orders them exactly, at any
// size.
int compare_identifier(const std::string& a, const std::string& b) {
  bool an = all_digits(a), bn = all_digits(b);
  if (an && bn) {
    if (a.size() != b.size())
      return a.size() < b.size() ? -1 : 1;
    int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  // Numeric identifiers rank below alphanumeric ones, as in "1" < "alpha"; an identifier with a
  // hyphen counts as alphanumeric.
  if (an != bn)
    return an ? -1 : 1;
  // Byte order puts upper case first: "Beta" < "alpha".
  int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int cmp_u64(std::uint64_t a, std::uint64_t b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

} // namespace

std::optional<std::uint64_t> take_number(std::string_view& text) {
  if (text.empty() || !is_digit(text[0]))
    return std::nullopt;
  // "0.1" passes, but "01" fails.
  if (text[0] == '0' && text.size() > 1 && is_digit(text[1]))
    return std::nullopt; // leading zero
  std::size_t n = 1;
  while (n < text.size() && is_digit(text[n]))
    ++n;
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < n; ++i) {
    auto d = static_cast<std::uint64_t>(text[i] - '0');
    // Refuses the digit when value * 10 + d would exceed UINT64_MAX; the check comes before the
    // multiplication, so nothing wraps.
    if (value > (UINT64_MAX - d) / 10)
      return std::nullopt;
    value = value * 10 + d;
  }
  // text moves only on success.
  text.remove_prefix(n);
  return value;
}

std::optional<std::vector<std::string>> parse_prerelease(std::string_view text) {
  return parse_identifiers(text, true);
}

std::optional<std::vector<std::string>> parse_build(std::string_view text) {
  return parse_identifiers(text, false);
}

std::optional<Version> parse(std::string_view text) {
  Version v;
  auto major = take_number(text);
  if (!major || text.empty() || text[0] != '.')
    return std::nullopt;
  text.remove_prefix(1);
  auto minor = take_number(text);
  if (!minor || text.empty() || text[0] != '.')
    return std::nullopt;
  text.remove_prefix(1);
  auto patch = take_number(text);
  if (!patch)
    return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  // The first "+" splits, since "+" cannot appear in identifiers: "1.2.3-rc.1+b5" gives the head
  // "-rc.1".
  auto plus = text.find('+');
  auto head = text.substr(0, plus);
  if (!head.empty()) {
    // Anything after the patch that is neither "-" nor "+" fails, as in "1.2.3x".
    if (head[0] != '-')
      return std::nullopt;
    auto pre = parse_prerelease(head.substr(1));
    if (!pre)
      return std::nullopt;
    v.pre = std::move(*pre);
  }
  if (plus != std::string_view::npos) {
    // A "+" with nothing after it fails, since parse_identifiers refuses an empty identifier.
    auto build = parse_build(text.substr(plus + 1));
    if (!build)
      return std::nullopt;
    v.build = std::move(*build);
  }
  return v;
}

int compare_prerelease(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  if (a.empty() || b.empty())
    return a.empty() == b.empty() ? 0 : (a.empty() ? 1 : -1);
  std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i)
    if (int c = compare_identifier(a[i], b[i]))
      return c;
  // When the shared identifiers are equal, the longer list ranks higher: "alpha" < "alpha.1".
  return cmp_u64(a.size(), b.size());
}

int compare(const Version& a, const Version& b) {
  if (int c = cmp_u64(a.major, b.major))
    return c;
  if (int c = cmp_u64(a.minor, b.minor))
    return c;
  if (int c = cmp_u64(a.patch, b.patch))
    return c;
  return compare_prerelease(a.pre, b.pre);
}

// Weak ordering, since versions that differ only in build are equivalent but not identical.
std::weak_ordering operator<=>(const Version& a, const Version& b) {
  int c = compare(a, b);
  return c < 0 ? std::weak_ordering::less
               : (c > 0 ? std::weak_ordering::greater : std::weak_ordering::equivalent);
}

std::string to_string(const Version& v) {
  std::string out =
      std::to_string(v.major) + '.' + std::to_string(v.minor) + '.' + std::to_string(v.patch);
  for (std::size_t i = 0; i < v.pre.size(); ++i)
    out += (i == 0 ? '-' : '.') + v.pre[i];
  for (std::size_t i = 0; i < v.build.size(); ++i)
    out += (i == 0 ? '+' : '.') + v.build[i];
  return out;
}

} // namespace bramix::versioning::semver
