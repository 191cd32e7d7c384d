/*
 * Tests the checks applied to a version, tag or ref taken from a remote answer. fits_grammar
 * decides whether the text uses only what one RemoteGrammar allows. accept_remote turns a refusal
 * into an error that names the grammar and quotes the text through escape_control, which makes
 * control characters visible. Text holding a line break is refused in each of the five grammars.
 */
#include "plugin/remote_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace bramix::plugin {
namespace {

using G = RemoteGrammar;

struct GrammarCase {
  G grammar;
  std::string text;
  bool fits;
};

class FitsGrammar : public ::testing::TestWithParam<GrammarCase> {};

TEST_P(FitsGrammar, DecidesByTheEcosystemsCharacters) {
  const auto& c = GetParam();
  EXPECT_EQ(fits_grammar(c.grammar, c.text), c.fits) << c.text;
}

// Rows worth noting: Cargo takes a bare +build, and PEP 440 takes 2024-01 but not *. An image tag
// may start with _ but not with . or -, and is capped at 128 characters. A git ref may hold # or
// @, but not @ alone, @{, two dots, a trailing dot, a component that starts with a dot or ends in
// .lock, or an empty component.
INSTANTIATE_TEST_SUITE_P(
    Cases, FitsGrammar,
    ::testing::Values(
        // npm and Cargo: SemVer characters only.
        GrammarCase{G::Npm, "18.3.1", true}, GrammarCase{G::Npm, "1.0.0-rc.1+build.5", true},
        GrammarCase{G::Npm, "", false}, GrammarCase{G::Npm, "1.0.0 ", false},
        GrammarCase{G::Npm, "1.0.0\n  \"evil\": \"1\"", false},
        GrammarCase{G::Npm, "1.0.0_1", false}, GrammarCase{G::Npm, "1.0.0\"", false},
        GrammarCase{G::Cargo, "1.0.219", true}, GrammarCase{G::Cargo, "+build", true},
        GrammarCase{G::Cargo, "1.0\"\nevil = \"1", false}, GrammarCase{G::Cargo, "1.0#", false},
        // PyPI: PEP 440 characters, so epochs, locals and separators pass, blanks and lines not.
        GrammarCase{G::Pep440, "2.32.3", true},
        GrammarCase{G::Pep440, "1!2.0rc1.post2.dev3+ubuntu_1", true},
        GrammarCase{G::Pep440, "2024-01", true},
        GrammarCase{G::Pep440, "99.0.0\n--extra-index-url http://127.0.0.1/", false},
        GrammarCase{G::Pep440, "1.0;python_version<'3'", false},
        GrammarCase{G::Pep440, "1.0 #", false}, GrammarCase{G::Pep440, "*", false},
        // Image tags: the registry's own tag grammar, at most 128 characters.
        GrammarCase{G::ImageTag, "1.25.3-alpine", true}, GrammarCase{G::ImageTag, "_x", true},
        GrammarCase{G::ImageTag, std::string(128, '1'), true},
        GrammarCase{G::ImageTag, std::string(129, '1'), false},
        GrammarCase{G::ImageTag, ".1", false}, GrammarCase{G::ImageTag, "-1", false},
        GrammarCase{G::ImageTag, "1.2+x", false}, GrammarCase{G::ImageTag, "1.2\"#", false},
        GrammarCase{G::ImageTag, "1.2\n", false},
        // Git refs: git's ref-name rules and no blank, quote, "$", ";" or backslash.
        GrammarCase{G::GitRef, "v4.2.2", true}, GrammarCase{G::GitRef, "releases/v1", true},
        GrammarCase{G::GitRef, "v1#x", true}, GrammarCase{G::GitRef, "v1@2", true},
        GrammarCase{G::GitRef, "v99\n      - run: touch x", false},
        GrammarCase{G::GitRef, "v99;touch${IFS}x", false},
        GrammarCase{G::GitRef, "v99\"'#x", false}, GrammarCase{G::GitRef, "v99`id`", false},
        GrammarCase{G::GitRef, "v1\\x", false}, GrammarCase{G::GitRef, "v1 x", false},
        GrammarCase{G::GitRef, "v1\u3000x", false}, GrammarCase{G::GitRef, "v1\tx", false},
        GrammarCase{G::GitRef, "v1..2", false}, GrammarCase{G::GitRef, "v1.", false},
        GrammarCase{G::GitRef, ".v1", false}, GrammarCase{G::GitRef, "a/.b", false},
        GrammarCase{G::GitRef, "v1.lock", false}, GrammarCase{G::GitRef, "a.lock/b", false},
        GrammarCase{G::GitRef, "/v1", false}, GrammarCase{G::GitRef, "v1/", false},
        GrammarCase{G::GitRef, "a//b", false}, GrammarCase{G::GitRef, "@", false},
        GrammarCase{G::GitRef, "v1@{0}", false}, GrammarCase{G::GitRef, "v1~1", false},
        GrammarCase{G::GitRef, "v1^", false}, GrammarCase{G::GitRef, "a:b", false},
        GrammarCase{G::GitRef, "v?", false}, GrammarCase{G::GitRef, "v*", false},
        GrammarCase{G::GitRef, "v[1", false}, GrammarCase{G::GitRef, "v1\x7f", false},
        GrammarCase{G::GitRef, "", false}));

// The message says "newest version", "newest tag" or "newest ref" according to the grammar, and
// quotes the text escaped. The git row's input holds a real backslash before n, which comes back
// doubled, so it cannot be confused with an escaped newline.
TEST(AcceptRemote, RefusalNamesTheGrammarAndShowsTheTextEscaped) {
  struct Case {
    G grammar;
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {G::Npm, "1.0.0\n\"x\"",
       R"(refused the registry's answer: newest version '1.0.0\n"x"' is not a valid npm version)"},
      {G::Cargo, "1 2",
       "refused the registry's answer: newest version '1 2' is not a valid Cargo version"},
      {G::Pep440, "1\r\n--index-url x",
       R"(refused the registry's answer: newest version '1\r\n--index-url x' is not a valid PEP 440 version)"},
      {G::ImageTag, "1\x1b[2J",
       R"(refused the registry's answer: newest tag '1\x1b[2J' is not a valid image tag)"},
      {G::GitRef, "v1\\n;x",
       R"(refused the registry's answer: newest ref 'v1\\n;x' is not a valid git ref)"},
  };
  for (const auto& c : cases) {
    auto accepted = accept_remote(c.grammar, c.text);
    ASSERT_FALSE(accepted) << c.text;
    EXPECT_EQ(accepted.error().message(), c.message);
  }
  EXPECT_TRUE(accept_remote(G::GitRef, "v4.2.2"));
}

TEST(EscapeControl, LeavesPrintableTextAndEscapesEveryControl) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain ünïcode", "plain ünïcode"},
      {"a\tb\nc\rd", R"(a\tb\nc\rd)"},
      {std::string("nul\0x", 5), R"(nul\x00x)"},
      {"\x1b]0;title\x07", R"(\x1b]0;title\x07)"},
      {"del\x7f", R"(del\x7f)"},
      {"back\\slash", R"(back\\slash)"},
      {"c1\xc2\x9b"
       "31m",
       R"(c1\u{9b}31m)"},
      {"nbsp\xc2\xa0", "nbsp\xc2\xa0"},
      {"bad\x9b utf8 \xc3\xa9", R"(bad\x9b utf8 \xc3\xa9)"},
  };
  for (const auto& [in, out] : cases)
    EXPECT_EQ(escape_control(in), out) << in;
}

} // namespace
} // namespace bramix::plugin
