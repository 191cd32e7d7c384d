/*
 * Parses Python package versions and specifier lists, orders versions, and tests versions against
 * specifiers. parse_version trims and lower-cases the text, then parse_core walks a Cursor through
 * the epoch, release, pre, post, dev and local parts, in that order. parse_specifiers splits its
 * text on commas and hands each item to parse_specifier. parse_specifier picks the operator from a
 * table and parses the operand with a Form that narrows what parse_core accepts. contains asks
 * admits about each specifier, and admits builds on compare_impl, prefix_match and same_base.
 * Numbers stay decimal digit strings without leading zeros, so no size overflows and comparison
 * goes by length, then by text.
 */
#include "platform/versioning/pep440.hpp"

#include "platform/versioning/blank.hpp"

#include <array>
#include <cstdint>

namespace bramix::versioning::pep440 {

namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_sep(char c) {
  return c == '-' || c == '_' || c == '.';
}
// ASCII-only, so the result does not depend on the locale.
char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string_view trim(std::string_view s) {
  return blank::trim(s, blank::Set::Python);
}

std::string lowered(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    c = lower(c);
  return out;
}

int cmp_u64(std::uint64_t a, std::uint64_t b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

// What a specifier's operand may hold beyond epoch and release.
enum class Form { Full, NoLocal, ReleaseOnly };

// A cursor over lower-cased text.
struct Cursor {
  std::string_view s;
  std::size_t i = 0;

  // Each check is bounds-guarded, so probing at the end of the text gives false rather than
  // reading past it.
  bool at(char c) const { return i < s.size() && s[i] == c; }
  bool digit() const { return i < s.size() && is_digit(s[i]); }
  bool sep() const { return i < s.size() && is_sep(s[i]); }
  bool done() const { return i == s.size(); }
  // Reads digits (at least one) into a number of any size; false on none.
  bool number(Number& out) {
    if (!digit())
      return false;
    std::size_t start = i;
    while (digit())
      ++i;
    auto digits = s.substr(start, i - start);
    // Keeps the last digit, so "007" becomes "7" and "000" becomes "0", the form that compare
    // relies on.
    while (digits.size() > 1 && digits[0] == '0')
      digits.remove_prefix(1);
    out.digits = std::string(digits);
    return true;
  }
  bool word(std::string_view w) {
    // Matches only at the cursor and checks nothing after the word, so table order decides which
    // label wins.
    if (s.substr(i).starts_with(w)) {
      i += w.size();
      return true;
    }
    return false;
  }
  // Consumes at most one separator, so "1.0--rc1" leaves text over and fails to parse.
  void skip_sep() {
    if (sep())
      ++i;
  }
  // Optional digits; none reads as zero.
  void optional_number(Number& out) {
    // Reset first, so a label without a number, as in "1.0rc", gets "0".
    out = Number{};
    if (digit())
      number(out);
  }
};

struct Label {
  std::string_view text;
  PreKind kind;
};

// Longer labels first, so that "alpha" is not read as "a" followed by garbage.
constexpr std::array<Label, 8> PRE_LABELS = {{{"preview", PreKind::Rc},
                                              {"alpha", PreKind::Alpha},
                                              {"beta", PreKind::Beta},
                                              {"pre", PreKind::Rc},
                                              {"rc", PreKind::Rc},
                                              {"a", PreKind::Alpha},
                                              {"b", PreKind::Beta},
                                              {"c", PreKind::Rc}}};

// Only lower-case letters are accepted, since every caller lower-cases the text before parse_core
// sees it.
bool is_local_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z');
}

std::string strip_zeros(std::string_view digits) {
  while (digits.size() > 1 && digits[0] == '0')
    digits.remove_prefix(1);
  return std::string(digits);
}

bool all_digits(std::string_view s) {
  for (char c : s)
    if (!is_digit(c))
      return false;
  return !s.empty();
}

// Parses lower-cased, trimmed text; the whole text must be consumed.
std::optional<Version> parse_core(std::string_view text, Form form) {
  Cursor c{text};
  Version v;
  // A leading "v" is dropped, as in "v1.2".
  if (c.at('v'))
    ++c.i;
  Number n;
  if (!c.number(n))
    return std::nullopt;
  // A "!" after the first number makes that number the epoch: "1!2.0" gives epoch 1 and release
  // 2.0.
  if (c.at('!')) {
    ++c.i;
    v.epoch = n;
    if (!c.number(n))
      return std::nullopt;
  }
  v.release.push_back(n);
  // A dot is taken only when a digit follows, so in "1.0.post1" the dot is left for the
  // post-release step to consume as a separator.
  while (c.at('.') && c.i + 1 < text.size() && is_digit(text[c.i + 1])) {
    ++c.i;
    if (!c.number(n))
      return std::nullopt;
    v.release.push_back(n);
  }
  // Prefix operands ("==1.2.*" with the ".*" cut off) must end right after the release.
  if (form == Form::ReleaseOnly)
    return c.done() ? std::optional<Version>(std::move(v)) : std::nullopt;

  // Pre-release: [sep] label [sep] [number]
  {
    // The position is saved so that, when no label follows, a separator consumed here is given
    // back to the post and dev steps.
    std::size_t save = c.i;
    c.skip_sep();
    bool found = false;
    for (const auto& label : PRE_LABELS)
      if (c.word(label.text)) {
        v.pre_kind = label.kind;
        found = true;
        break;
      }
    if (found) {
      c.skip_sep();
      c.optional_number(v.pre_number);
    } else {
      c.i = save;
    }
  }
  // Post-release: "-N", or [sep] post|rev|r [sep] [number]
  {
    std::size_t save = c.i;
    // The implicit form "1.0-1" means post-release 1; the dash counts only when a digit follows
    // it.
    if (c.at('-') && c.i + 1 < text.size() && is_digit(text[c.i + 1])) {
      ++c.i;
      if (!c.number(n))
        return std::nullopt;
      v.post = n;
    } else {
      c.skip_sep();
      // "rev" is tried before "r", which would match its first letter; "1.0r" reads as
      // post-release 0.
      if (c.word("post") || c.word("rev") || c.word("r")) {
        c.skip_sep();
        c.optional_number(n);
        v.post = n;
      } else {
        c.i = save;
      }
    }
  }
  // Development release: [sep] dev [sep] [number]
  {
    std::size_t save = c.i;
    c.skip_sep();
    if (c.word("dev")) {
      c.skip_sep();
      c.optional_number(n);
      v.dev = n;
    } else {
      c.i = save;
    }
  }
  // Local version: "+" segments of [a-z0-9] joined by separators.
  if (c.at('+')) {
    // Operands of operators other than "==" and "!=" may not carry a local part.
    if (form != Form::Full)
      return std::nullopt;
    ++c.i;
    while (true) {
      std::size_t start = c.i;
      while (c.i < text.size() && is_local_char(text[c.i]))
        ++c.i;
      // An empty segment, as in "1.0+" or "1.0+a..b", fails.
      if (c.i == start)
        return std::nullopt;
      auto seg = text.substr(start, c.i - start);
      // Numeric segments lose leading zeros: "+ubuntu.01" is stored as "ubuntu" and "1".
      v.local.push_back(all_digits(seg) ? strip_zeros(seg) : std::string(seg));
      if (!c.sep())
        break;
      ++c.i;
    }
  }
  // Any leftover text, such as the "foo" in "1.0foo", makes the version invalid.
  if (!c.done())
    return std::nullopt;
  return v;
}

int compare_release(const std::vector<Number>& a, const std::vector<Number>& b) {
  const Number zero;
  // The shorter release is padded with zeros, so "1.0" and "1.0.0" compare equal.
  std::size_t n = a.size() > b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i)
    if (int r = compare(i < a.size() ? a[i] : zero, i < b.size() ? b[i] : zero))
      return r;
  return 0;
}

// Numeric local segments (stored without leading zeros) rank above alphanumeric ones.
int compare_local_segment(const std::string& a, const std::string& b) {
  // Two numeric segments compare by length, then text ("9" before "10"); "abc" ranks below "1".
  bool an = all_digits(a), bn = all_digits(b);
  if (an != bn)
    return an ? 1 : -1;
  if (an && a.size() != b.size())
    return a.size() < b.size() ? -1 : 1;
  int r = a.compare(b);
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

bool same_base(const Version& a, const Version& b) {
  return a.epoch == b.epoch && compare_release(a.release, b.release) == 0;
}

// Epoch equal and the first `prefix.size()` release numbers equal, the version padded with
// zeros; pre, post, dev and local parts do not count.
bool prefix_match(const Version& v, const Number& epoch, const std::vector<Number>& prefix,
                  std::size_t length) {
  // Numbers compare with == on digit strings, which is exact because none has leading zeros.
  // Callers pass a length no greater than prefix.size(): the full size for "==V.*", one less for
  // "~=V".
  if (v.epoch != epoch)
    return false;
  const Number zero;
  for (std::size_t i = 0; i < length; ++i)
    if ((i < v.release.size() ? v.release[i] : zero) != prefix[i])
      return false;
  return true;
}

int compare_impl(const Version& a, const Version& b, bool public_only) {
  if (int r = compare(a.epoch, b.epoch))
    return r;
  if (int r = compare_release(a.release, b.release))
    return r;
  // Pre-release rank: a dev release of the final version sorts before its pre-releases, and a
  // version without a pre-release after all of them.
  auto pre_rank = [](const Version& v) {
    // Ranks are 0 for a dev release with neither a pre nor a post part, 1 with a pre part, and 2
    // otherwise. This gives 1.0.dev1 < 1.0a1 < 1.0 < 1.0.post1.
    if (v.pre_kind)
      return 1;
    return (!v.post && v.dev) ? 0 : 2;
  };
  int ra = pre_rank(a), rb = pre_rank(b);
  if (ra != rb)
    return ra < rb ? -1 : 1;
  if (ra == 1) {
    // The PreKind order Alpha, Beta, Rc gives a < b < rc.
    if (*a.pre_kind != *b.pre_kind)
      return *a.pre_kind < *b.pre_kind ? -1 : 1;
    if (int r = compare(a.pre_number, b.pre_number))
      return r;
  }
  // No post-release sorts first.
  if (a.post.has_value() != b.post.has_value())
    return a.post ? 1 : -1;
  if (a.post)
    if (int r = compare(*a.post, *b.post))
      return r;
  // No dev release sorts last.
  if (a.dev.has_value() != b.dev.has_value())
    return a.dev ? -1 : 1;
  // Dev presence is compared after the post number, so 1.0.post1.dev2 sorts before 1.0.post1.
  if (a.dev)
    if (int r = compare(*a.dev, *b.dev))
      return r;
  if (public_only)
    return 0;
  // Locals compare segment by segment, then the shorter list first; a version without a local part
  // sorts before any local version of it, as in 1.0 < 1.0+a.
  std::size_t n = a.local.size() < b.local.size() ? a.local.size() : b.local.size();
  for (std::size_t i = 0; i < n; ++i)
    if (int r = compare_local_segment(a.local[i], b.local[i]))
      return r;
  return cmp_u64(a.local.size(), b.local.size());
}

// Compares as if neither version had a local part.
int compare_public(const Version& v, const Version& spec) {
  return compare_impl(v, spec, true);
}

bool admits(const Specifier& s, const Version& v) {
  const Version& spec = s.version;
  switch (s.op) {
  case Op::Compatible:
    // For "~=1.4.5", the version must be at least 1.4.5 and its release must start 1.4.
    // parse_specifier keeps the release at two or more numbers here, so the length is at least 1.
    return compare_public(v, spec) >= 0 &&
           prefix_match(v, spec.epoch, spec.release, spec.release.size() - 1);
  case Op::Equal:
  case Op::NotEqual: {
    bool equal;
    // A "V.*" operand was parsed as release only, so only epoch and release matter. An operand
    // without a local part ignores the version's local part, so "==1.0" admits "1.0+abc", while
    // "==1.0+abc" needs an exact match.
    if (s.prefix)
      equal = prefix_match(v, spec.epoch, spec.release, spec.release.size());
    else if (spec.local.empty())
      equal = compare_public(v, spec) == 0;
    else
      equal = compare(v, spec) == 0;
    return s.op == Op::Equal ? equal : !equal;
  }
  case Op::LessEq:
    return compare_public(v, spec) <= 0;
  case Op::GreaterEq:
    return compare_public(v, spec) >= 0;
  // With "<1.0", 1.0a1 is rejected although it sorts below 1.0; 0.9a1 passes because its release
  // differs.
  case Op::Less:
    // "<V" admits no pre-release of V itself unless V is a pre-release.
    return compare(v, spec) < 0 &&
           !(!spec.is_prerelease() && v.is_prerelease() && same_base(v, spec));
  case Op::Greater:
    // ">V" admits no post-release or local version of V itself unless V is a post-release.
    if (compare(v, spec) <= 0)
      return false;
    // ">1.0" rejects 1.0.post1, while ">1.0.post1" still admits 1.0.post2.
    if (!spec.is_postrelease() && v.is_postrelease() && same_base(v, spec))
      return false;
    // ">1.0" also refuses "1.0+x", although it sorts above 1.0.
    return v.local.empty() || !same_base(v, spec);
  case Op::Arbitrary:
    // Compares the normalized text of v with the operand as written, ignoring case only.
    return lowered(normalized(v)) == lowered(s.text);
  }
  return false;
}

struct OpText {
  std::string_view text;
  Op op;
};

// "===" before "==", two-character operators before one-character ones.
constexpr std::array<OpText, 8> OPERATORS = {{{"===", Op::Arbitrary},
                                              {"~=", Op::Compatible},
                                              {"==", Op::Equal},
                                              {"!=", Op::NotEqual},
                                              {"<=", Op::LessEq},
                                              {">=", Op::GreaterEq},
                                              {"<", Op::Less},
                                              {">", Op::Greater}}};

std::optional<Specifier> parse_specifier(std::string_view item) {
  Specifier spec;
  bool found = false;
  for (const auto& o : OPERATORS)
    if (item.starts_with(o.text)) {
      spec.op = o.op;
      item.remove_prefix(o.text.size());
      found = true;
      break;
    }
  if (!found)
    return std::nullopt;
  // Blanks between operator and operand are allowed, as in ">= 1.0".
  item = trim(item);
  // packaging takes a bare "===" as a specifier (one that admits nothing).
  if (item.empty() && spec.op != Op::Arbitrary)
    return std::nullopt;
  if (spec.op == Op::Arbitrary) {
    // The "===" operand is kept as written, so it may not hold blanks, ";" or ")".
    for (std::size_t i = 0; i < item.size(); ++i)
      if (item[i] == ';' || item[i] == ')' || blank::at(item, i, blank::Set::Python))
        return std::nullopt;
    spec.text = std::string(item);
    return spec;
  }
  std::string operand = lowered(item);
  std::optional<Version> v;
  // Only "==" and "!=" take a ".*" suffix; "==1.2.*" parses "1.2" as a release only.
  if ((spec.op == Op::Equal || spec.op == Op::NotEqual) && operand.ends_with(".*")) {
    spec.prefix = true;
    v = parse_core(std::string_view(operand).substr(0, operand.size() - 2), Form::ReleaseOnly);
  } else {
    bool local_ok = spec.op == Op::Equal || spec.op == Op::NotEqual;
    v = parse_core(operand, local_ok ? Form::Full : Form::NoLocal);
  }
  if (!v)
    return std::nullopt;
  // "~=1" is rejected, which admits relies on for its prefix length.
  if (spec.op == Op::Compatible && v->release.size() < 2)
    return std::nullopt;
  spec.version = std::move(*v);
  return spec;
}

} // namespace

std::optional<Version> parse_version(std::string_view text) {
  return parse_core(lowered(trim(text)), Form::Full);
}

std::optional<SpecifierSet> parse_specifiers(std::string_view text) {
  SpecifierSet set;
  while (true) {
    // find gives npos for the last item, and substr(0, npos) takes the rest of the text.
    auto comma = text.find(',');
    auto item = trim(text.substr(0, comma));
    // Empty items are skipped, so ">=1,,<2" and a trailing comma still parse.
    if (!item.empty()) {
      auto spec = parse_specifier(item);
      if (!spec)
        return std::nullopt;
      set.specifiers.push_back(std::move(*spec));
    }
    if (comma == std::string_view::npos)
      break;
    text.remove_prefix(comma + 1);
  }
  // An input of only commas or blanks yields no set.
  if (set.specifiers.empty())
    return std::nullopt;
  return set;
}

bool contains(const SpecifierSet& set, const Version& version) {
  for (const auto& s : set.specifiers)
    if (!admits(s, version))
      return false;
  return true;
}

// Relies on the form without leading zeros: "10" beats "9" by length, while "12" and "19" compare
// as text.
int compare(const Number& a, const Number& b) {
  // Without leading zeros, the longer number is the larger; equal lengths compare as text.
  if (a.digits.size() != b.digits.size())
    return a.digits.size() < b.digits.size() ? -1 : 1;
  int r = a.digits.compare(b.digits);
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int compare(const Version& a, const Version& b) {
  // Local parts count here, unlike in compare_public.
  return compare_impl(a, b, false);
}

std::string normalized(const Version& v) {
  std::string out;
  // A zero epoch is left out: epoch 0 with release 1.0 prints "1.0".
  if (v.epoch != Number{})
    out += v.epoch.digits + '!';
  // Release numbers print as stored, so trailing zeros remain: "1.0.0" keeps three numbers.
  for (std::size_t i = 0; i < v.release.size(); ++i) {
    if (i > 0)
      out += '.';
    out += v.release[i].digits;
  }
  if (v.pre_kind) {
    // The pre number is always written, so "1.0rc" prints as "1.0rc0".
    out += *v.pre_kind == PreKind::Alpha ? "a" : (*v.pre_kind == PreKind::Beta ? "b" : "rc");
    out += v.pre_number.digits;
  }
  // Post and dev use the dotted spelling whatever the input was: "1.0-1" prints "1.0.post1".
  if (v.post)
    out += ".post" + v.post->digits;
  if (v.dev)
    out += ".dev" + v.dev->digits;
  for (std::size_t i = 0; i < v.local.size(); ++i)
    out += (i == 0 ? '+' : '.') + v.local[i];
  return out;
}

} // namespace bramix::versioning::pep440
