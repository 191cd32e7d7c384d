/*
 * Checks core_excludes_file, which reads git config text and returns the core.excludesFile value,
 * or nullopt when no such assignment applies. The value is returned as written, so "~" is not
 * expanded here.
 */
#include "platform/walk/git_config.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace bramix::walk {
namespace {

TEST(CoreExcludesFile, ReadsGitConfigSyntax) {
  struct Case {
    std::string text;
    std::optional<std::string> expected;
  };
  // Section and key names match without regard to case. Quotes, backslash escapes and line
  // continuations are undone. ";" and "#" start comments outside quotes, the last assignment wins,
  // and CRLF endings are accepted. Subsections, old-style "core.sub", a bare key, a longer key or
  // another section yield nothing.
  const std::vector<Case> cases = {
      {"[core]\n\texcludesFile = ~/.gitignore_global\n", "~/.gitignore_global"},
      {"[Core]\nEXCLUDESFILE=/a/b\n", "/a/b"},
      {"[core]\n  excludesfile = \"/with space/x\" ; comment\n", "/with space/x"},
      {"[core]\nexcludesfile = /a # comment\n", "/a"},
      {"[core]\nexcludesfile = /a\\\n/b\n", "/a/b"},
      {"[core]\nexcludesfile = \"q\\\"uote\\\\\"\n", "q\"uote\\"},
      {"[core]\nexcludesfile = /first\n[core]\nexcludesfile = /second\n", "/second"},
      {"[core] excludesfile = /same-line\n", "/same-line"},
      {"[user]\nexcludesfile = /not-core\n", std::nullopt},
      {"[core \"sub\"]\nexcludesfile = /subsection\n", std::nullopt},
      {"[core.sub]\nexcludesfile = /old-subsection\n", std::nullopt},
      {"excludesfile = /no-section\n", std::nullopt},
      {"[core]\n# excludesfile = /commented\n", std::nullopt},
      {"[core]\nexcludesfile\n", std::nullopt},
      {"[core]\nexcludesfilex = /other-key\n", std::nullopt},
      {"[core]\r\nexcludesfile = /crlf\r\n", "/crlf"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(core_excludes_file(c.text), c.expected) << c.text;
}

} // namespace
} // namespace bramix::walk
