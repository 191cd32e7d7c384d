/*
 * Checks GitIgnore::parse and GitIgnore::matched against the rules of gitignore patterns. Each
 * case parses a whole ignore text and asks about one path, relative to that file's directory,
 * saying whether it is a directory. The answer is none, ignore or whitelist, where whitelist comes
 * from a matching negated rule. Lines that cannot be parsed, such as an unclosed class, an unknown
 * class name or a dangling backslash, are dropped alone and leave the rest of the file in force.
 */
#include "platform/walk/gitignore.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bramix::walk {
namespace {

// The rules are parsed afresh for each case, so no state carries from one row to the next.
struct Case {
  std::string rules; // the ignore file's text
  std::string path;  // relative to the file's directory
  bool is_dir;
  Match expected;
};

// Short aliases keep the tables aligned and read like the expected outcomes.
constexpr bool FILE = false;
constexpr bool DIR = true;
constexpr Match NONE = Match::none;
constexpr Match IGNORE = Match::ignore;
constexpr Match KEEP = Match::whitelist;

// PrintToString shows tabs, CR and escapes in the rules text when a row fails.
void check(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(GitIgnore::parse(c.rules).matched(c.path, c.is_dir), c.expected)
        << "rules " << testing::PrintToString(c.rules) << " on " << c.path
        << (c.is_dir ? " (dir)" : " (file)");
  }
}

// A pattern without a slash is matched against the last path component at any depth. It never
// matches a path merely because an ancestor's name matches.
TEST(GitIgnore, NamesWithoutSlashMatchAtAnyDepth) {
  check({
      {"foo", "foo", FILE, IGNORE},
      {"foo", "foo", DIR, IGNORE},
      {"foo", "a/b/foo", FILE, IGNORE},
      {"foo", "foobar", FILE, NONE},
      {"foo", "xfoo", FILE, NONE},
      {"foo", "foo/bar", FILE, NONE}, // only the path itself; the walk never enters foo
      {"*.log", "deep/er/x.log", FILE, IGNORE},
      {"*.log", "x.log/y", FILE, NONE},
  });
}

// A slash at the start or in the middle ties the pattern to the ignore file's directory. A lone
// "/" leaves nothing to match.
TEST(GitIgnore, SlashAtStartOrMiddleAnchors) {
  check({
      {"/foo", "foo", FILE, IGNORE},
      {"/foo", "a/foo", FILE, NONE},
      {"a/foo", "a/foo", FILE, IGNORE},
      {"a/foo", "b/a/foo", FILE, NONE},
      {"/a/foo", "a/foo", FILE, IGNORE},
      {"a/*.c", "a/x.c", FILE, IGNORE},
      {"a/*.c", "a/b/x.c", FILE, NONE}, // "*" never crosses "/"
      {"x/a?b", "x/acb", FILE, IGNORE},
      {"x/a?b", "x/a/b", FILE, NONE}, // nor does "?"
      {"/", "anything", FILE, NONE},
  });
}

// A trailing "/" restricts the match to directories without anchoring the pattern. Trailing spaces
// are trimmed first, so "build/ " still requires a directory.
TEST(GitIgnore, TrailingSlashMeansDirectoriesOnly) {
  check({
      {"build/", "build", DIR, IGNORE},
      {"build/", "build", FILE, NONE},
      {"build/", "a/build", DIR, IGNORE}, // the trailing "/" does not anchor
      {"a/build/", "x/a/build", DIR, NONE},
      {"/build/", "build", DIR, IGNORE},
      {"build/ ", "build", FILE, NONE},
  });
}

TEST(GitIgnore, NegationAndLaterRulesWin) {
  check({
      {"*.log\n!keep.log", "keep.log", FILE, KEEP},
      {"*.log\n!keep.log", "other.log", FILE, IGNORE},
      {"!keep.log\n*.log", "keep.log", FILE, IGNORE},
      {"!keep.log", "keep.log", FILE, KEEP},
      {"!keep.log", "other", FILE, NONE},
      {"build/\n!build/", "build", DIR, KEEP},
      {"*\n!*/", "dir", DIR, KEEP},
      {"*\n!*/", "file", FILE, IGNORE},
      {"!", "!", FILE, NONE}, // an empty negation is no rule
  });
}

TEST(GitIgnore, DoubleStarInEachPosition) {
  check({
      {"**/foo", "foo", FILE, IGNORE},
      {"**/foo", "a/b/foo", FILE, IGNORE},
      {"**/foo/bar", "foo/bar", FILE, IGNORE},
      {"**/foo/bar", "x/y/foo/bar", FILE, IGNORE},
      {"**/foo/bar", "x/foo/baz", FILE, NONE},
      {"a/**", "a/x", FILE, IGNORE},
      {"a/**", "a/x/y", DIR, IGNORE},
      {"a/**", "a", DIR, NONE},
      {"a/**", "b/a/x", FILE, NONE},
      {"a/**/b", "a/b", FILE, IGNORE},
      {"a/**/b", "a/x/b", FILE, IGNORE},
      {"a/**/b", "a/x/y/b", FILE, IGNORE},
      {"a/**/b", "a/xb", FILE, NONE},
      {"a/**/b", "a/x/yb", FILE, NONE},
      {"/**/b", "x/b", FILE, IGNORE},
      {"**", "any/thing", FILE, IGNORE},
      // Not a whole component: an ordinary "*".
      {"d/a**b", "d/axyb", FILE, IGNORE},
      {"d/a**b", "d/ax/yb", FILE, NONE},
      {"d/**b", "d/xb", FILE, IGNORE},
      {"d/**b", "d/x/b", FILE, NONE},
      {"d/b**", "d/b/x", FILE, NONE},
      {"***/x", "a/b/x", FILE, IGNORE},
  });
}

// "!" or "^" negates a class, and a "]" first or a "-" last is literal. POSIX names like [:digit:]
// work and may be combined, and a backslash escapes "]".
TEST(GitIgnore, CharacterClasses) {
  check({
      {"[abc].txt", "b.txt", FILE, IGNORE},
      {"[abc].txt", "d.txt", FILE, NONE},
      {"[a-c]x", "bx", FILE, IGNORE},
      {"[a-c]x", "dx", FILE, NONE},
      {"[!a-c]x", "dx", FILE, IGNORE},
      {"[!a-c]x", "ax", FILE, NONE},
      {"[^a]x", "bx", FILE, IGNORE},
      {"[^a]x", "ax", FILE, NONE},
      {"[]]x", "]x", FILE, IGNORE},
      {"[!]]x", "]x", FILE, NONE},
      {"[a-]x", "-x", FILE, IGNORE},
      {"[[:digit:]]z", "5z", FILE, IGNORE},
      {"[[:digit:]]z", "az", FILE, NONE},
      {"[[:upper:][:digit:]]", "Q", FILE, IGNORE},
      {"[\\]]x", "]x", FILE, IGNORE},
      {"a[!b]c", "a/c", FILE, NONE}, // a class never matches "/"
      {"a[/]c", "a/c", FILE, NONE},
      {"[abc", "[abc", FILE, NONE},       // unclosed: the line is skipped
      {"[[:nope:]]", "n", FILE, NONE},    // unknown class: skipped
      {"[abc\nfoo", "foo", FILE, IGNORE}, // other lines still count
  });
}

TEST(GitIgnore, EscapesCommentsAndSpaces) {
  check({
      {"#foo", "#foo", FILE, NONE},
      {"\\#foo", "#foo", FILE, IGNORE},
      {"\\!bar", "!bar", FILE, IGNORE},
      {"\\!bar", "bar", FILE, NONE},
      {"\\*", "*", FILE, IGNORE},
      {"\\*", "x", FILE, NONE},
      {"\\?", "x", FILE, NONE},
      {"\\[a]", "[a]", FILE, IGNORE},
      {"foo   ", "foo", FILE, IGNORE},
      {"foo\\ ", "foo ", FILE, IGNORE},
      {"foo\\ ", "foo", FILE, NONE},
      {"foo \\ ", "foo  ", FILE, IGNORE},
      {"fo o", "fo o", FILE, IGNORE},
      {"foo\t", "foo\t", FILE, IGNORE}, // only spaces are trimmed
      {"foo\\", "foo", FILE, NONE},     // a dangling backslash: skipped
      {"  ", " ", FILE, NONE},
      {"foo\r\nbar\r\n", "bar", FILE, IGNORE},
      {"\xEF\xBB\xBF"
       "foo",
       "foo", FILE, IGNORE},
      {"\n\n# c\nfoo\n", "foo", FILE, IGNORE},
  });
}

TEST(GitIgnore, ManyStarsStayFast) {
  // A backtracking matcher would take exponential time here.
  std::string rules = "*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b";
  // With no "b" in the path the pattern cannot match, so every placement of the stars must be
  // ruled out; the test passes only by finishing.
  std::string path(200, 'a');
  EXPECT_EQ(GitIgnore::parse(rules).matched(path, false), Match::none);
}

} // namespace
} // namespace bramix::walk
