/*
 * Finds the file git uses for global ignore patterns. core_excludes_file scans one config text
 * with Parser, tracking whether the current section is plain [core], and keeps the last
 * excludesfile value found there. global_excludes_path reads the XDG git config, then
 * ~/.gitconfig, so the later file overrides the earlier one. It expands a leading "~/" from HOME
 * and falls back to the "ignore" file in the XDG git directory.
 */
#include "platform/walk/git_config.hpp"

#include "platform/fs.hpp"

#include <cctype>
#include <cstdlib>

namespace bramix::walk {

namespace {

bool is_blank(char c) {
  // A carriage return counts as blank, so CRLF files parse like LF ones.
  return c == ' ' || c == '\t' || c == '\r';
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// A cursor over a config file's text.
struct Parser {
  std::string_view text;
  std::size_t pos = 0;

  bool at_end() const { return pos >= text.size(); }
  // Callers check at_end first.
  char peek() const { return text[pos]; }
  void skip_blanks() {
    while (!at_end() && is_blank(peek()))
      ++pos;
  }
  void skip_line() {
    while (!at_end() && peek() != '\n')
      ++pos;
  }

  // Reads "[name]" or "[name "sub"]" or "[name.sub]"; true when it names plain "core".
  bool section() {
    // Called with pos on the "[".
    ++pos; // "["
    std::size_t start = pos;
    while (!at_end() && peek() != ']' && !is_blank(peek()) && peek() != '\n')
      ++pos;
    // Lower-cased, so "[Core]" counts; "[core.sub]" keeps the dot in the name and does not.
    std::string name = lower(text.substr(start, pos - start));
    bool has_subsection = false;
    // Any non-blank text before "]" marks a subsection, as in [core "x"].
    while (!at_end() && peek() != ']' && peek() != '\n') {
      if (!is_blank(peek()))
        has_subsection = true;
      ++pos;
    }
    // An unclosed header skips its line and leaves the section marked as not core.
    bool closed = !at_end() && peek() == ']';
    if (closed)
      ++pos;
    else
      skip_line();
    return closed && !has_subsection && name == "core";
  }

  // Reads a value after "=", up to the end of its (possibly continued) line.
  std::string value() {
    skip_blanks();
    std::string out;
    // Blanks outside quotes are held back and written only when another character follows.
    // Trailing blanks are dropped and inner ones keep their count: "a  b " gives "a  b".
    std::size_t pending_spaces = 0;
    bool quoted = false;
    while (!at_end()) {
      char c = peek();
      if (c == '\n')
        break; // an unclosed quote ends with its line too
      ++pos;
      // Outside quotes, "#" and ";" start a comment that ends the value.
      if (!quoted && (c == '#' || c == ';')) {
        skip_line();
        break;
      }
      if (!quoted && is_blank(c)) {
        if (!out.empty())
          ++pending_spaces;
        continue;
      }
      out.append(pending_spaces, ' ');
      pending_spaces = 0;
      if (c == '"') {
        // Quote marks are dropped; between them, blanks and comment characters are kept.
        quoted = !quoted;
        continue;
      }
      // A backslash at the very end of the text is kept as written.
      if (c == '\\' && !at_end()) {
        char e = text[pos++];
        switch (e) {
        // A backslash before a newline joins the next line to the value.
        case '\n':
          continue; // a continued line
        case 'n':
          out.push_back('\n');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'b':
          out.push_back('\b');
          break;
        default:
          out.push_back(e); // covers \" and \\; git refuses others, taking them as written
        }
        continue;
      }
      out.push_back(c);
    }
    return out;
  }
};

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  // An empty variable counts as unset.
  if (value == nullptr || *value == '\0')
    return std::nullopt;
  return std::string(value);
}

} // namespace

std::optional<std::string> core_excludes_file(std::string_view config_text) {
  Parser p{config_text};
  std::optional<std::string> found;
  bool in_core = false;
  while (!p.at_end()) {
    p.skip_blanks();
    if (p.at_end())
      break;
    char c = p.peek();
    if (c == '\n') {
      ++p.pos;
    } else if (c == '#' || c == ';') {
      p.skip_line();
    } else if (c == '[') {
      in_core = p.section();
    } else if (std::isalpha(static_cast<unsigned char>(c))) {
      std::size_t start = p.pos;
      while (!p.at_end() && (std::isalnum(static_cast<unsigned char>(p.peek())) || p.peek() == '-'))
        ++p.pos;
      std::string key = lower(config_text.substr(start, p.pos - start));
      p.skip_blanks();
      if (!p.at_end() && p.peek() == '=') {
        ++p.pos;
        // The value is read in every section so continued lines are consumed; a later match
        // replaces an earlier one.
        std::string value = p.value();
        if (in_core && key == "excludesfile")
          found = std::move(value);
      } else {
        p.skip_line(); // a boolean key, or something git would refuse
      }
    } else {
      p.skip_line();
    }
  }
  return found;
}

std::optional<std::filesystem::path> global_excludes_path() {
  std::optional<std::string> home = env("HOME");
  std::optional<std::string> xdg = env("XDG_CONFIG_HOME");
  std::optional<std::filesystem::path> xdg_git;
  // XDG_CONFIG_HOME wins over HOME/.config; with neither set there is no XDG directory.
  if (xdg)
    xdg_git = std::filesystem::path(*xdg) / "git";
  else if (home)
    xdg_git = std::filesystem::path(*home) / ".config" / "git";

  // Later files override earlier ones, as in git: the XDG file first, then ~/.gitconfig.
  std::optional<std::string> configured;
  if (xdg_git)
    if (auto text = fs_util::read_regular_file(*xdg_git / "config"))
      if (auto value = core_excludes_file(*text))
        configured = std::move(value);
  if (home)
    if (auto text = fs_util::read_regular_file(std::filesystem::path(*home) / ".gitconfig"))
      if (auto value = core_excludes_file(*text))
        configured = std::move(value);

  // An empty value counts as unset, even when it overrides an earlier non-empty one, and leads to
  // the fallback.
  if (configured && !configured->empty()) {
    // Only "~/" is expanded, and such a value is dropped when HOME is unset. Other values,
    // relative ones included, are returned as written.
    if (configured->starts_with("~/")) {
      if (!home)
        return std::nullopt;
      return std::filesystem::path(*home) / configured->substr(2);
    }
    return std::filesystem::path(*configured);
  }
  if (xdg_git)
    return *xdg_git / "ignore";
  return std::nullopt;
}

} // namespace bramix::walk
