// The browser layer's addresses and command lists.

#include "platform/browser.hpp"

#include <gtest/gtest.h>

namespace bramix::browser {
namespace {

// Each byte other than ASCII letters, digits, -, _, ., ~ and / is percent-encoded, byte by byte: ü
// is the UTF-8 pair C3 BC, so %C3%BC, and a lone 0xFF byte becomes %FF.
TEST(Browser, FileUrlsEncodeAllButUnreservedAndSlashes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/tmp/r.html", "file:///tmp/r.html"},
      {"/a b/#?%.html", "file:///a%20b/%23%3F%25.html"},
      {"/x-y_z~1/ü", "file:///x-y_z~1/%C3%BC"},
      {"/raw\xFF", "file:///raw%FF"},
      {"/q'&;=+@:", "file:///q%27%26%3B%3D%2B%40%3A"},
  };
  for (const auto& [path, url] : cases)
    EXPECT_EQ(file_url(path), url) << path;
}

// The variable's commands are split on colons and then on whitespace, empty ones dropped; %s is
// replaced by the URL, or the URL is appended when absent. The two system commands follow only
// when a display is present.
TEST(Browser, CommandsFromTheBrowserVariableThenTheSystemOnes) {
  using Commands = std::vector<std::vector<std::string>>;
  const std::string u = "file:///r.html";
  struct Case {
    std::optional<std::string> env;
    bool display;
    Commands commands;
  };
  const std::vector<Case> cases = {
      {std::nullopt, false, {}},
      {std::nullopt, true, {{"x-www-browser", u}, {"sensible-browser", u}}},
      {"firefox", false, {{"firefox", u}}},
      {"  lynx  -dump\t%s :: chromium --app=%s",
       false,
       {{"lynx", "-dump", u}, {"chromium", "--app=" + u}}},
      {"a:b", true, {{"a", u}, {"b", u}, {"x-www-browser", u}, {"sensible-browser", u}}},
      {"", false, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(browser_commands(c.env, c.display, u), c.commands) << c.env.value_or("(unset)");
}

} // namespace
} // namespace bramix::browser
