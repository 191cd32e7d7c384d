#pragma once

#include <bitset>
#include <string>
#include <string_view>
#include <vector>

namespace bramix::walk {

// The verdict of one ignore file on one path.
enum class Match {
  none,      // no rule of the file matches
  ignore,    // the last matching rule excludes the path
  whitelist, // the last matching rule is a "!" rule re-including the path
};

// The rules of one ignore file (.gitignore, .ignore, info/exclude, the global excludes file),
// with git's pattern semantics. Lines that are not valid patterns are skipped.
class GitIgnore {
public:
  GitIgnore() = default;
  // Reads the text of one ignore file.
  static GitIgnore parse(std::string_view text);

  // Judges `path`, given relative to the ignore file's directory with "/" between components
  // and no leading "./". Only the path itself is judged, not its parent directories.
  Match matched(std::string_view path, bool is_dir) const;

  bool empty() const { return rules_.empty(); }

private:
  struct Token {
    enum class Kind {
      literal,        // one given byte
      any,            // "?": one byte other than "/"
      star,           // "*": any run of bytes without "/"
      globstar,       // a trailing "**": anything
      globstar_slash, // "**/": nothing, or whole components each ending in "/"
      set,            // "[...]": one byte of the set, never "/"
    };
    Kind kind = Kind::literal;
    char byte = 0;
    std::bitset<256> members;
  };
  struct Rule {
    std::vector<Token> tokens;
    // Common shapes matched without the general matcher: "name", "*.ext", "prefix*".
    enum class Shape { general, literal, suffix, prefix };
    Shape shape = Shape::general;
    std::string literal;   // the pattern's bytes other than the one star of a non-general shape
    bool negated = false;  // "!" rule
    bool dir_only = false; // trailing "/": directories only
    bool basename_only = false; // no "/" in the pattern: matches the last component at any depth
  };

  static bool compile(std::string_view pattern, Rule& rule);
  static bool matches(const Rule& rule, std::string_view text);

  std::vector<Rule> rules_;
};

} // namespace bramix::walk
