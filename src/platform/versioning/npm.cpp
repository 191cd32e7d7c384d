#include "platform/versioning/npm.hpp"

#include "platform/versioning/blank.hpp"

#include <string>

namespace bramix::versioning::npm {

namespace {

// node-semver refuses numbers that JavaScript cannot hold exactly.
constexpr std::uint64_t MAX_SAFE = (std::uint64_t{1} << 53) - 1;
constexpr std::size_t MAX_VERSION_LENGTH = 256;
// Stands for a number too large for 64 bits; it always fails the MAX_SAFE check.
constexpr std::uint64_t HUGE_NUMBER = UINT64_MAX;

Comparator match_all() {
  Comparator c;
  c.any = true;
  return c;
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

std::string_view trim(std::string_view s) {
  return blank::trim(s, blank::Set::JavaScript);
}

// Trims and turns every run of blanks into one space, as node-semver does before parsing.
std::string collapse_blanks(std::string_view s) {
  s = trim(s);
  std::string out;
  out.reserve(s.size());
  bool in_blank = false;
  for (std::size_t i = 0; i < s.size();) {
    if (std::size_t n = blank::at(s, i, blank::Set::JavaScript)) {
      in_blank = true;
      i += n;
      continue;
    }
    if (in_blank)
      out += ' ';
    in_blank = false;
    out += s[i++];
  }
  return out;
}

// Length as JavaScript counts it, in UTF-16 code units.
std::size_t js_length(std::string_view s) {
  std::size_t n = 0;
  for (char c : s) {
    auto b = static_cast<unsigned char>(c);
    if ((b & 0xC0) != 0x80)
      n += b >= 0xF0 ? 2 : 1;
  }
  return n;
}

bool is_ident_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// node-semver drops every "+build" from a range before reading it, wherever it stands ("1+b" is
// "1"); a "+" not followed by an identifier stays and fails the parse.
std::string without_build(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] != '+' || i + 1 >= s.size() || !is_ident_char(s[i + 1])) {
      out += s[i++];
      continue;
    }
    std::size_t j = i + 1;
    while (true) {
      while (j < s.size() && is_ident_char(s[j]))
        ++j;
      if (j + 1 < s.size() && s[j] == '.' && is_ident_char(s[j + 1]))
        ++j;
      else
        break;
    }
    i = j;
  }
  return out;
}

std::uint64_t inc(std::uint64_t n) {
  return n >= HUGE_NUMBER - 1 ? HUGE_NUMBER : n + 1;
}

// A partial version as ranges write it: [v=]* prefix, up to three parts each a number or a
// wildcard, and (after a third part only) pre-release and build.
struct Partial {
  std::string_view prefix;
  int parts = 0;           // parts written, 1..3
  bool x[3] = {};          // part is a wildcard (or not written)
  std::uint64_t n[3] = {}; // value of numeric parts
  std::vector<std::string> pre;
  bool has_build = false;
  // A number follows a wildcard ("1.x.3"): carets, tildes and hyphen ranges ignore it, a bare
  // X-range is refused.
  bool number_after_x = false;

  bool xm() const { return x[0] || x[1]; }
  bool xp() const { return x[0] || x[1] || x[2]; }
  // The text was kept verbatim as a comparator only if its prefix is at most one "v" (a blank
  // before it, left where build metadata was dropped, rejoins the operator).
  bool prefix_fits_comparator() const {
    return prefix.empty() || prefix == "v" || prefix == " " || prefix == " v";
  }
};

std::optional<Partial> parse_partial(std::string_view s, bool blanks_in_prefix) {
  Partial p;
  std::size_t i = 0;
  while (i < s.size() && (s[i] == 'v' || s[i] == '=' || (blanks_in_prefix && s[i] == ' ')))
    ++i;
  p.prefix = s.substr(0, i);
  s.remove_prefix(i);
  p.x[0] = p.x[1] = p.x[2] = true;
  for (int part = 0; part < 3; ++part) {
    if (part > 0) {
      if (s.empty() || s[0] != '.')
        break;
      s.remove_prefix(1);
    }
    if (s.empty())
      return std::nullopt;
    if (s[0] == 'x' || s[0] == 'X' || s[0] == '*') {
      s.remove_prefix(1);
    } else if (is_digit(s[0])) {
      if (s[0] == '0' && s.size() > 1 && is_digit(s[1]))
        return std::nullopt;
      std::uint64_t v = 0;
      while (!s.empty() && is_digit(s[0])) {
        auto d = static_cast<std::uint64_t>(s[0] - '0');
        v = v > (HUGE_NUMBER - 1 - d) / 10 ? HUGE_NUMBER : v * 10 + d;
        s.remove_prefix(1);
      }
      if (part > 0 && p.x[part - 1])
        p.number_after_x = true;
      p.x[part] = part > 0 && p.x[part - 1];
      p.n[part] = p.x[part] ? 0 : v;
    } else {
      return std::nullopt;
    }
    p.parts = part + 1;
  }
  if (p.parts == 3) {
    auto plus = s.find('+');
    auto head = s.substr(0, plus);
    if (!head.empty()) {
      if (head[0] != '-')
        return std::nullopt;
      auto pre = semver::parse_prerelease(head.substr(1));
      if (!pre)
        return std::nullopt;
      p.pre = std::move(*pre);
    }
    if (plus != std::string_view::npos) {
      if (!semver::parse_build(s.substr(plus + 1)))
        return std::nullopt;
      p.has_build = true;
    }
    s = {};
  }
  if (!s.empty())
    return std::nullopt;
  return p;
}

// A comparator under construction; `plain` is false when node-semver would have kept the text
// with a "v" or build metadata, which stops ">=0.0.0" from becoming the match-all comparator.
struct Built {
  Comparator c;
  bool plain = true;
  std::size_t prefix_length = 0; // a "v" kept before the version counts towards its length
};

using Set = std::vector<Built>;

Built any() {
  Built b;
  b.c.any = true;
  return b;
}

Built make(Op op, std::uint64_t M, std::uint64_t m, std::uint64_t p,
           std::vector<std::string> pre = {}) {
  Built b;
  b.c.op = op;
  b.c.version.major = M;
  b.c.version.minor = m;
  b.c.version.patch = p;
  b.c.version.pre = std::move(pre);
  return b;
}

// The "-0" upper bounds keep every pre-release of the bound itself out.
Built below(std::uint64_t M, std::uint64_t m, std::uint64_t p) {
  return make(Op::Lt, M, m, p, {"0"});
}

// The nothing-matches comparator "<0.0.0-0".
Built null_set() {
  return below(0, 0, 0);
}

Built verbatim(Op op, const Partial& p) {
  Built b = make(op, p.n[0], p.n[1], p.n[2], p.pre);
  // Build metadata never counts in a range, so ">=0.0.0+b" is still the match-all comparator;
  // a kept "v" does count, and a blank is dropped.
  bool v = p.prefix.ends_with('v');
  b.plain = !v;
  b.prefix_length = v ? 1 : 0;
  return b;
}

bool take_gtlt(std::string_view& s, std::string_view& gtlt) {
  std::size_t n = 0;
  if (!s.empty() && (s[0] == '<' || s[0] == '>'))
    n = 1;
  if (n < s.size() && s[n] == '=')
    ++n;
  gtlt = s.substr(0, n);
  s.remove_prefix(n);
  return n > 0;
}

Op op_of(std::string_view gtlt) {
  if (gtlt == "<")
    return Op::Lt;
  if (gtlt == "<=")
    return Op::Le;
  if (gtlt == ">")
    return Op::Gt;
  if (gtlt == ">=")
    return Op::Ge;
  return Op::Eq;
}

bool caret(const Partial& p, Set& out) {
  auto M = p.n[0], m = p.n[1], pt = p.n[2];
  if (p.x[0]) {
    out.push_back(any());
  } else if (p.x[1]) {
    out.push_back(make(Op::Ge, M, 0, 0));
    out.push_back(below(inc(M), 0, 0));
  } else if (p.x[2]) {
    out.push_back(make(Op::Ge, M, m, 0));
    out.push_back(M == 0 ? below(0, inc(m), 0) : below(inc(M), 0, 0));
  } else {
    out.push_back(make(Op::Ge, M, m, pt, p.pre));
    if (M != 0)
      out.push_back(below(inc(M), 0, 0));
    else if (m != 0)
      out.push_back(below(0, inc(m), 0));
    else
      out.push_back(below(0, 0, inc(pt)));
  }
  return true;
}

bool tilde(const Partial& p, Set& out) {
  auto M = p.n[0], m = p.n[1], pt = p.n[2];
  if (p.x[0]) {
    out.push_back(any());
  } else if (p.x[1]) {
    out.push_back(make(Op::Ge, M, 0, 0));
    out.push_back(below(inc(M), 0, 0));
  } else if (p.x[2]) {
    out.push_back(make(Op::Ge, M, m, 0));
    out.push_back(below(M, inc(m), 0));
  } else {
    out.push_back(make(Op::Ge, M, m, pt, p.pre));
    out.push_back(below(M, inc(m), 0));
  }
  return true;
}

// A primitive or bare partial, with X-ranges desugared as node-semver does.
bool xrange(std::string_view gtlt, const Partial& p, Set& out) {
  bool any_x = p.xp();
  if (gtlt == "=" && any_x)
    gtlt = "";
  if (p.x[0]) {
    out.push_back(gtlt == ">" || gtlt == "<" ? null_set() : any());
    return true;
  }
  if (!gtlt.empty() && any_x) {
    std::uint64_t M = p.n[0], m = p.xm() ? 0 : p.n[1], pt = 0;
    if (gtlt == ">") {
      if (p.xm())
        M = inc(M);
      else
        m = inc(m);
      out.push_back(make(Op::Ge, M, m, 0));
    } else if (gtlt == "<=") {
      if (p.xm())
        M = inc(M);
      else
        m = inc(m);
      out.push_back(below(M, m, 0));
    } else if (gtlt == "<") {
      out.push_back(below(M, m, pt));
    } else {
      out.push_back(make(Op::Ge, M, m, pt));
    }
    return true;
  }
  if (p.xm()) {
    out.push_back(make(Op::Ge, p.n[0], 0, 0));
    out.push_back(below(inc(p.n[0]), 0, 0));
    return true;
  }
  if (p.xp()) {
    out.push_back(make(Op::Ge, p.n[0], p.n[1], 0));
    out.push_back(below(p.n[0], inc(p.n[1]), 0));
    return true;
  }
  // A complete version is kept as written: at most a "v" may stand before it.
  if (!p.prefix_fits_comparator())
    return false;
  out.push_back(verbatim(op_of(gtlt), p));
  return true;
}

// The strict form a comparator must finally have: an operator, then at most a "v" and a complete
// version. An empty text is the match-all comparator.
bool strict_comparator(std::string_view token, Set& out) {
  if (token.empty()) {
    out.push_back(any());
    return true;
  }
  std::string_view gtlt;
  take_gtlt(token, gtlt);
  bool v = token.starts_with('v');
  if (v)
    token.remove_prefix(1);
  auto version = semver::parse(token);
  if (!version)
    return false;
  Built b =
      make(op_of(gtlt), version->major, version->minor, version->patch, std::move(version->pre));
  b.plain = !v;
  b.prefix_length = v ? 1 : 0;
  out.push_back(std::move(b));
  return true;
}

// The first "*" (with an operator right before it) is dropped from a comparator that is no
// caret, tilde or X-range, so "1.2.3*" reads as "1.2.3" and ">=*1.2.3" as "1.2.3".
std::optional<std::string> without_first_star(std::string_view token) {
  for (std::size_t i = 0; i < token.size(); ++i) {
    std::size_t j = i;
    if (token[j] == '<' || token[j] == '>')
      ++j;
    if (j < token.size() && token[j] == '=')
      ++j;
    if (j < token.size() && token[j] == '*')
      return std::string(token.substr(0, i)) + std::string(token.substr(j + 1));
    // Without the optional operator the star must stand right here.
    if (token[i] == '*')
      return std::string(token.substr(0, i)) + std::string(token.substr(i + 1));
  }
  return std::nullopt;
}

bool simple(std::string_view token, Set& out) {
  if (token.starts_with('^') || token.starts_with('~')) {
    bool is_caret = token[0] == '^';
    auto rest = token.substr(1);
    if (!is_caret && rest.starts_with('>'))
      rest.remove_prefix(1);
    if (auto p = parse_partial(rest, false))
      return is_caret ? caret(*p, out) : tilde(*p, out);
    return false;
  }
  std::string_view gtlt, rest = token;
  take_gtlt(rest, gtlt);
  if (auto p = parse_partial(rest, false); p && !p->number_after_x)
    return xrange(gtlt, *p, out);
  auto starless = without_first_star(token);
  return starless && strict_comparator(*starless, out);
}

bool hyphen(const Partial& from, const Partial& to, Set& out) {
  if (from.x[0]) {
    // no lower bound
  } else if (from.x[1]) {
    out.push_back(make(Op::Ge, from.n[0], 0, 0));
  } else if (from.x[2]) {
    out.push_back(make(Op::Ge, from.n[0], from.n[1], 0));
  } else {
    if (!from.prefix_fits_comparator())
      return false;
    out.push_back(verbatim(Op::Ge, from));
  }
  if (to.x[0]) {
    // no upper bound
  } else if (to.x[1]) {
    out.push_back(below(inc(to.n[0]), 0, 0));
  } else if (to.x[2]) {
    out.push_back(below(to.n[0], inc(to.n[1]), 0));
  } else if (!to.pre.empty()) {
    out.push_back(make(Op::Le, to.n[0], to.n[1], to.n[2], to.pre));
  } else {
    if (!to.prefix_fits_comparator())
      return false;
    out.push_back(verbatim(Op::Le, to));
  }
  if (out.empty())
    out.push_back(any());
  return true;
}

bool is_xr_start(char c) {
  return is_digit(c) || c == 'x' || c == 'X' || c == '*';
}

// For each place in a set's text: where the run of "v", "=" and blanks starting there ends, and
// where the next operator or blank stands; computed once, so that the trim stays linear.
struct Marks {
  std::vector<std::size_t> run_end, stop;

  explicit Marks(std::string_view s) : run_end(s.size() + 1), stop(s.size() + 1) {
    run_end[s.size()] = stop[s.size()] = s.size();
    for (std::size_t i = s.size(); i-- > 0;) {
      bool mark = s[i] == 'v' || s[i] == '=' || s[i] == ' ';
      run_end[i] = mark ? run_end[i + 1] : i;
      bool op = s[i] == '<' || s[i] == '>' || s[i] == '=' || s[i] == '^' || s[i] == '~' ||
                s[i] == '|' || s[i] == ' ';
      stop[i] = op ? i : stop[i + 1];
    }
  }

  // Where a version that starts at `t` ends, when one starts there: any run of "v", "=" and
  // blanks, then a number or wildcard, up to the next operator or blank ("*<" is the version
  // "*" before "<").
  std::optional<std::size_t> version_at(std::string_view s, std::size_t t) const {
    t = run_end[t];
    if (t >= s.size() || !is_xr_start(s[t]))
      return std::nullopt;
    return stop[t];
  }
};

// node-semver's operator trim: wherever an optional blank, an operator ("<", ">", "=", "<=",
// ">=" or none) and an optional blank stand before a version, the second blank goes ("> 1.2" is
// ">1.2", "^= 1" is "^=1"). Tried at each place in turn, in the order its pattern prefers.
std::string join_operators(std::string_view s) {
  const Marks marks(s);
  std::string out;
  std::size_t p = 0;
  while (p < s.size()) {
    bool matched = false;
    for (std::size_t g1 = s[p] == ' ' ? 1 : 0;; --g1) {
      std::size_t q = p + g1;
      bool lt = q < s.size() && (s[q] == '<' || s[q] == '>');
      for (std::size_t a = lt ? 1 : 0;; --a) {
        bool eq = q + a < s.size() && s[q + a] == '=';
        for (std::size_t e = eq ? 1 : 0;; --e) {
          std::size_t r = q + a + e;
          for (std::size_t m = r < s.size() && s[r] == ' ' ? 1 : 0;; --m) {
            if (auto end = marks.version_at(s, r + m)) {
              out += s.substr(p, r - p);
              out += s.substr(r + m, *end - (r + m));
              p = *end;
              matched = true;
            }
            if (matched || m == 0)
              break;
          }
          if (matched || e == 0)
            break;
        }
        if (matched || a == 0)
          break;
      }
      if (matched || g1 == 0)
        break;
    }
    if (!matched)
      out += s[p++];
  }
  return out;
}

// node-semver's "~"/"~>" and "^" trims: the one blank after the operator goes.
std::string join_after(std::string_view s, bool tilde) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    out += s[i];
    if (s[i] != (tilde ? '~' : '^'))
      continue;
    std::size_t j = i + 1;
    if (tilde && j < s.size() && s[j] == '>' && j + 1 < s.size() && s[j + 1] == ' ')
      ++j; // "~> 1" reads "~1"
    if (j < s.size() && s[j] == ' ')
      i = j;
  }
  return out;
}

// The comparators of a set, split at each single blank as node-semver does after joining
// operators to their versions; doubled blanks (where build metadata was dropped) leave empty
// comparators.
std::vector<std::string> tokens_of(std::string_view part) {
  std::string joined = join_after(join_after(join_operators(part), true), false);
  std::vector<std::string> out;
  std::string_view rest = joined;
  while (true) {
    auto sp = rest.find(' ');
    out.emplace_back(rest.substr(0, sp));
    if (sp == std::string_view::npos)
      return out;
    rest.remove_prefix(sp + 1);
  }
}

// node-semver builds each comparator's version from its text: numbers within 2^53-1, and the
// text ("v", numbers and pre-release; build metadata is dropped) within 256 characters.
bool fits(const Built& b) {
  const auto& c = b.c;
  if (c.any)
    return true;
  if (c.version.major > MAX_SAFE || c.version.minor > MAX_SAFE || c.version.patch > MAX_SAFE)
    return false;
  semver::Version bare = c.version;
  bare.build.clear();
  return b.prefix_length + semver::to_string(bare).size() <= MAX_VERSION_LENGTH;
}

std::optional<std::vector<Comparator>> parse_set(std::string_view trimmed) {
  // Build metadata goes first, which may leave doubled or outer blanks behind.
  std::string text = without_build(trimmed);
  std::string_view part = text;
  Set built;
  auto dash = part.find(" - ");
  if (dash != std::string_view::npos) {
    auto to_text = part.substr(dash + 3);
    if (to_text.ends_with(' '))
      to_text.remove_suffix(1); // one blank may follow the range
    auto from_text = part.substr(0, dash);
    if (from_text.starts_with(' '))
      from_text.remove_prefix(1); // one blank may precede the range
    auto from = parse_partial(from_text, true);
    auto to = parse_partial(to_text, true);
    if (!from || !to || !hyphen(*from, *to, built))
      return std::nullopt;
  } else {
    for (const auto& token : tokens_of(part)) {
      if (token.empty())
        built.push_back(any());
      else if (!simple(token, built))
        return std::nullopt;
    }
  }
  std::vector<Comparator> set;
  bool had_any = false;
  for (auto& b : built) {
    if (!fits(b))
      return std::nullopt;
    // ">=0.0.0" written plainly is the match-all comparator.
    if (!b.c.any && b.plain && b.c.op == Op::Ge && b.c.version.major == 0 &&
        b.c.version.minor == 0 && b.c.version.patch == 0 && b.c.version.pre.empty())
      b.c = match_all();
    if (b.c.any)
      had_any = true;
    else
      set.push_back(std::move(b.c));
  }
  if (set.empty() && had_any)
    set.push_back(match_all());
  return set;
}

bool test(const Comparator& c, const semver::Version& v) {
  if (c.any)
    return true;
  int r = semver::compare(v, c.version);
  switch (c.op) {
  case Op::Eq:
    return r == 0;
  case Op::Lt:
    return r < 0;
  case Op::Le:
    return r <= 0;
  case Op::Gt:
    return r > 0;
  case Op::Ge:
    return r >= 0;
  }
  return false;
}

bool only_any(const std::vector<Comparator>& set) {
  return set.size() == 1 && set[0].any;
}

bool test_set(const std::vector<Comparator>& set, const semver::Version& v) {
  for (const auto& c : set)
    if (!test(c, v))
      return false;
  if (v.pre.empty())
    return true;
  for (const auto& c : set)
    if (!c.any && !c.version.pre.empty() && c.version.major == v.major &&
        c.version.minor == v.minor && c.version.patch == v.patch)
      return true;
  return false;
}

} // namespace

std::optional<semver::Version> parse_version(std::string_view text) {
  if (js_length(text) > MAX_VERSION_LENGTH)
    return std::nullopt;
  text = trim(text);
  if (text.starts_with('v'))
    text.remove_prefix(1);
  auto v = semver::parse(text);
  if (!v || v->major > MAX_SAFE || v->minor > MAX_SAFE || v->patch > MAX_SAFE)
    return std::nullopt;
  return v;
}

std::optional<Range> parse_range(std::string_view text) {
  std::string normal = collapse_blanks(text);
  std::string_view rest = normal;
  Range range;
  while (true) {
    auto bar = rest.find("||");
    auto part = rest.substr(0, bar);
    while (part.starts_with(' '))
      part.remove_prefix(1);
    while (part.ends_with(' '))
      part.remove_suffix(1);
    auto set = parse_set(part);
    if (!set)
      return std::nullopt;
    range.sets.push_back(std::move(*set));
    if (bar == std::string_view::npos)
      break;
    rest.remove_prefix(bar + 2);
  }
  // Among several alternatives, a match-all one makes the whole range match-all (which also
  // drops the pre-release opt-ins of the other alternatives).
  if (range.sets.size() > 1)
    for (const auto& set : range.sets)
      if (only_any(set)) {
        range.sets = {{match_all()}};
        break;
      }
  return range;
}

bool satisfies(const semver::Version& version, const Range& range) {
  for (const auto& set : range.sets)
    if (test_set(set, version))
      return true;
  return false;
}

} // namespace bramix::versioning::npm
