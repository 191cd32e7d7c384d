#include "platform/browser.hpp"

#include <chrono>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <utility>

extern char** environ;

namespace bramix::browser {

namespace {

// How long a started browser must stay alive, or end well, to count as opened.
constexpr auto SETTLE_TIME = std::chrono::milliseconds(500);

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

std::vector<std::string> split_blanks(std::string_view entry) {
  std::vector<std::string> words;
  std::string word;
  for (char c : entry) {
    if (c == ' ' || c == '\t') {
      if (!word.empty())
        words.push_back(std::exchange(word, {}));
    } else {
      word += c;
    }
  }
  if (!word.empty())
    words.push_back(word);
  return words;
}

// The command line of one $BROWSER entry, with the address put in.
std::vector<std::string> with_address(std::vector<std::string> words, std::string_view url) {
  bool placed = false;
  for (auto& word : words) {
    for (auto at = word.find("%s"); at != std::string::npos;
         at = word.find("%s", at + url.size())) {
      word.replace(at, 2, url);
      placed = true;
    }
  }
  if (!placed)
    words.emplace_back(url);
  return words;
}

// Starts `argv` sharing this process's standard streams; whether it counts as opened.
bool try_command(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
    return false;
  auto deadline = std::chrono::steady_clock::now() + SETTLE_TIME;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid)
      return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (done < 0 && errno != EINTR)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Still running: a browser that stays open with the page.
  return true;
}

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

} // namespace

std::string file_url(const std::filesystem::path& absolute) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (char ch : absolute.native()) {
    auto c = static_cast<unsigned char>(ch);
    if (unreserved(c) || c == '/') {
      url += ch;
    } else {
      url += '%';
      url += HEX[c >> 4];
      url += HEX[c & 0xF];
    }
  }
  return url;
}

std::vector<std::vector<std::string>>
browser_commands(const std::optional<std::string>& browser_env, bool has_display,
                 std::string_view url) {
  std::vector<std::vector<std::string>> commands;
  if (browser_env) {
    std::string_view rest = *browser_env;
    while (true) {
      auto colon = rest.find(':');
      auto words = split_blanks(rest.substr(0, colon));
      if (!words.empty())
        commands.push_back(with_address(std::move(words), url));
      if (colon == std::string_view::npos)
        break;
      rest.remove_prefix(colon + 1);
    }
  }
  if (has_display) {
    commands.push_back({"x-www-browser", std::string(url)});
    commands.push_back({"sensible-browser", std::string(url)});
  }
  return commands;
}

bool open_url(std::string_view url) {
  auto display = env("DISPLAY");
  auto wayland = env("WAYLAND_DISPLAY");
  bool has_display = (display && !display->empty()) || (wayland && !wayland->empty());
  for (const auto& argv : browser_commands(env("BROWSER"), has_display, url))
    if (try_command(argv))
      return true;
  return false;
}

} // namespace bramix::browser
