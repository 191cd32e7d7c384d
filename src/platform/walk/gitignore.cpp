/*
 * Parses the text of one ignore file into rules and judges paths against them with git's pattern
 * rules. parse splits the lines, drops the byte order mark, carriage returns, comments and
 * unquoted trailing spaces, and turns a leading "!", a trailing "/" and any other "/" into flags.
 * compile then turns the rest into tokens, reading bracket sets with parse_set, and tags the
 * common shapes that a plain string comparison can settle. matched tries the rules from last to
 * first through matches, which uses a shape's shortcut or else tracks the set of reachable text
 * positions over the tokens.
 */
#include "platform/walk/gitignore.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace bramix::walk {

namespace {

// Drops trailing spaces unless a backslash quotes them, as git does; other blanks stay.
std::string_view trim_trailing_spaces(std::string_view line) {
  std::size_t end = line.size();
  std::size_t last_space = std::string_view::npos;
  for (std::size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == ' ') {
      if (last_space == std::string_view::npos)
        last_space = i;
    } else if (c == '\\') {
      ++i;
      if (i >= line.size())
        return line; // a dangling backslash: the pattern is invalid anyway
      last_space = std::string_view::npos;
    } else {
      last_space = std::string_view::npos;
    }
  }
  if (last_space != std::string_view::npos)
    end = last_space;
  return line.substr(0, end);
}

struct NamedClass {
  std::string_view name;
  int (*test)(int);
};

// The POSIX classes git's wildmatch knows inside brackets, e.g. "[[:digit:]]".
constexpr std::array<NamedClass, 12> NAMED_CLASSES = {{
    {"alnum", [](int c) { return std::isalnum(c); }},
    {"alpha", [](int c) { return std::isalpha(c); }},
    {"blank", [](int c) { return std::isblank(c); }},
    {"cntrl", [](int c) { return std::iscntrl(c); }},
    {"digit", [](int c) { return std::isdigit(c); }},
    {"graph", [](int c) { return std::isgraph(c); }},
    {"lower", [](int c) { return std::islower(c); }},
    {"print", [](int c) { return std::isprint(c); }},
    {"punct", [](int c) { return std::ispunct(c); }},
    {"space", [](int c) { return std::isspace(c); }},
    {"upper", [](int c) { return std::isupper(c); }},
    {"xdigit", [](int c) { return std::isxdigit(c); }},
}};

// Reads a bracket expression starting just after "["; `i` ends just after the closing "]".
// False when the expression is not closed or names an unknown class.
bool parse_set(std::string_view p, std::size_t& i, std::bitset<256>& members) {
  bool negated = false;
  if (i < p.size() && (p[i] == '!' || p[i] == '^')) {
    negated = true;
    ++i;
  }
  // A "]" right after "[" or "[!" is a member, not the end, so "[]a]" holds "]" and "a".
  bool first = true;
  while (true) {
    if (i >= p.size())
      return false;
    char c = p[i];
    if (c == ']' && !first) {
      ++i;
      break;
    }
    first = false;
    if (c == '[' && i + 1 < p.size() && p[i + 1] == ':') {
      std::size_t close = p.find(":]", i + 2);
      if (close == std::string_view::npos)
        return false;
      std::string_view name = p.substr(i + 2, close - (i + 2));
      bool known = false;
      for (const auto& named : NAMED_CLASSES) {
        if (named.name == name) {
          known = true;
          for (int b = 0; b < 256; ++b)
            if (named.test(b))
              members.set(static_cast<std::size_t>(b));
        }
      }
      if (!known)
        return false;
      i = close + 2;
      continue;
    }
    if (c == '\\') {
      ++i;
      if (i >= p.size())
        return false;
      c = p[i];
    }
    ++i;
    unsigned char low = static_cast<unsigned char>(c);
    unsigned char high = low;
    // A "-" followed by anything but "]" makes a range, and its end may be escaped. In "a-]" the
    // "-" is instead read as a member on the next pass. A reversed range such as "z-a" adds
    // nothing.
    if (i + 1 < p.size() && p[i] == '-' && p[i + 1] != ']') {
      char h = p[i + 1];
      i += 2;
      if (h == '\\') {
        if (i >= p.size())
          return false;
        h = p[i++];
      }
      high = static_cast<unsigned char>(h);
    }
    for (unsigned b = low; b <= high; ++b)
      members.set(b);
  }
  // Negation applies to all gathered members, and "/" is cleared after it, so even "[!a]" never
  // matches a separator.
  if (negated)
    members.flip();
  members.reset(static_cast<unsigned char>('/'));
  return true;
}

} // namespace

GitIgnore GitIgnore::parse(std::string_view text) {
  GitIgnore result;
  if (text.starts_with("\xEF\xBB\xBF"))
    text.remove_prefix(3);
  while (!text.empty()) {
    std::size_t newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
    if (line.ends_with('\r'))
      line.remove_suffix(1);
    // Comments are recognised before trimming, so only a "#" in the first column starts one; "\#"
    // reaches compile and becomes a literal "#".
    if (line.empty() || line.front() == '#')
      continue;
    line = trim_trailing_spaces(line);
    Rule rule;
    if (line.starts_with('!')) {
      rule.negated = true;
      line.remove_prefix(1);
    }
    // Only one trailing "/" is taken, and it is removed before basename_only is decided, so
    // "build/" still matches at any depth.
    if (line.ends_with('/')) {
      rule.dir_only = true;
      line.remove_suffix(1);
    }
    // A "/" at the start or in the middle anchors the pattern to the file's directory.
    rule.basename_only = line.find('/') == std::string_view::npos;
    // The leading "/" is dropped only after anchoring is decided, so "/build" stays anchored and
    // is matched as "build".
    if (line.starts_with('/'))
      line.remove_prefix(1);
    if (line.empty())
      continue;
    // A pattern that compile rejects is left out, but the lines around it still count.
    if (compile(line, rule))
      result.rules_.push_back(std::move(rule));
  }
  return result;
}

bool GitIgnore::compile(std::string_view p, Rule& rule) {
  bool wildcard = false;
  std::size_t i = 0;
  while (i < p.size()) {
    char c = p[i];
    Token token;
    // An escaped byte is a literal and does not mark the pattern as a wildcard, so "\*.o" gets the
    // literal shape and matches only "*.o".
    if (c == '\\') {
      if (i + 1 >= p.size())
        return false;
      token.byte = p[i + 1];
      i += 2;
    } else if (c == '?') {
      token.kind = Token::Kind::any;
      wildcard = true;
      ++i;
    } else if (c == '[') {
      ++i;
      token.kind = Token::Kind::set;
      wildcard = true;
      if (!parse_set(p, i, token.members))
        return false;
    } else if (c == '*') {
      std::size_t start = i;
      while (i < p.size() && p[i] == '*')
        ++i;
      wildcard = true;
      bool at_component_start = start == 0 || p[start - 1] == '/';
      bool at_component_end = i == p.size() || p[i] == '/';
      if (i - start >= 2 && at_component_start && at_component_end) {
        if (i == p.size()) {
          token.kind = Token::Kind::globstar;
        } else {
          token.kind = Token::Kind::globstar_slash;
          ++i; // the "/" belongs to the token
        }
      } else {
        token.kind = Token::Kind::star; // other runs of stars act as one
      }
    } else {
      token.byte = c;
      ++i;
    }
    rule.tokens.push_back(token);
  }
  auto is_literal = [](const Token& t) { return t.kind == Token::Kind::literal; };
  const auto& tokens = rule.tokens;
  auto take_literal = [&rule](auto first, auto last) {
    for (auto it = first; it != last; ++it)
      rule.literal.push_back(it->byte);
  };
  // No wildcard gives the literal shape; one leading star then literals, as in "*.o", gives suffix
  // ".o"; literals then one trailing star gives prefix. Anything else, a lone "*" included, stays
  // general.
  if (!wildcard) {
    rule.shape = Rule::Shape::literal;
    take_literal(tokens.begin(), tokens.end());
  } else if (tokens.size() > 1 && tokens.front().kind == Token::Kind::star &&
             std::all_of(tokens.begin() + 1, tokens.end(), is_literal)) {
    rule.shape = Rule::Shape::suffix;
    take_literal(tokens.begin() + 1, tokens.end());
  } else if (tokens.size() > 1 && tokens.back().kind == Token::Kind::star &&
             std::all_of(tokens.begin(), tokens.end() - 1, is_literal)) {
    rule.shape = Rule::Shape::prefix;
    take_literal(tokens.begin(), tokens.end() - 1);
  }
  return true;
}

bool GitIgnore::matches(const Rule& rule, std::string_view text) {
  switch (rule.shape) {
  case Rule::Shape::literal:
    return text == rule.literal;
  case Rule::Shape::suffix:
    // The bytes before the suffix stand for the star, so they must hold no "/": "*.o" matches
    // "a.o" but not "d/a.o".
    return text.ends_with(rule.literal) &&
           text.substr(0, text.size() - rule.literal.size()).find('/') == std::string_view::npos;
  case Rule::Shape::prefix:
    return text.starts_with(rule.literal) &&
           text.substr(rule.literal.size()).find('/') == std::string_view::npos;
  case Rule::Shape::general:
    break;
  }
  // The set of text positions reachable after each token; stars never backtrack exponentially.
  const std::size_t n = text.size();
  // Reused between calls: a walk judges every entry against every rule.
  thread_local std::vector<char> current;
  thread_local std::vector<char> next;
  current.assign(n + 1, 0);
  next.assign(n + 1, 0);
  // current[i] means the tokens so far can consume exactly text[0, i); before any token only
  // position 0 is reached.
  current[0] = 1;
  for (const auto& token : rule.tokens) {
    std::fill(next.begin(), next.end(), 0);
    bool any_reached = false;
    switch (token.kind) {
    case Token::Kind::literal:
      for (std::size_t i = 0; i < n; ++i)
        if (current[i] && text[i] == token.byte)
          next[i + 1] = 1;
      break;
    case Token::Kind::any:
      for (std::size_t i = 0; i < n; ++i)
        if (current[i] && text[i] != '/')
          next[i + 1] = 1;
      break;
    case Token::Kind::set:
      for (std::size_t i = 0; i < n; ++i)
        if (current[i] && token.members.test(static_cast<unsigned char>(text[i])))
          next[i + 1] = 1;
      break;
    // A star extends each reached position over the following non-"/" bytes, and it may match
    // nothing. Example: for "a*" on "ab/c", only 1 is reached after "a"; the star reaches 1 and 2,
    // then the "/" stops it, so 4 is never reached.
    case Token::Kind::star: {
      bool reach = false;
      for (std::size_t i = 0; i <= n; ++i) {
        if (i > 0 && text[i - 1] == '/')
          reach = false;
        if (current[i])
          reach = true;
        next[i] = reach;
      }
      break;
    }
    case Token::Kind::globstar: {
      bool reach = false;
      for (std::size_t i = 0; i <= n; ++i) {
        reach = reach || current[i];
        next[i] = reach;
      }
      break;
    }
    case Token::Kind::globstar_slash: {
      bool seen = false;
      for (std::size_t i = 0; i <= n; ++i) {
        next[i] = current[i] || (seen && i > 0 && text[i - 1] == '/');
        seen = seen || current[i];
      }
      break;
    }
    }
    // Stops early once no position is left, since later tokens cannot reach any.
    for (std::size_t i = 0; i <= n && !any_reached; ++i)
      any_reached = next[i];
    if (!any_reached)
      return false;
    std::swap(current, next);
  }
  return current[n] != 0;
}

// Because the rules are tried from last to first, the last matching rule decides. With "*.log"
// then "!keep.log", "keep.log" is whitelisted and "a.log" is ignored. A dir_only rule is passed
// over for a file.
Match GitIgnore::matched(std::string_view path, bool is_dir) const {
  std::string_view basename = path;
  if (std::size_t slash = path.rfind('/'); slash != std::string_view::npos)
    basename = path.substr(slash + 1);
  for (auto it = rules_.rbegin(); it != rules_.rend(); ++it) {
    if (it->dir_only && !is_dir)
      continue;
    if (matches(*it, it->basename_only ? basename : path))
      return it->negated ? Match::whitelist : Match::ignore;
  }
  return Match::none;
}

} // namespace bramix::walk
