#include "platform/browser.hpp"

#include "platform/async/process.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

extern "C" {
#include <sys/pidfd.h>
}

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

// Waits for `pid` until it ends, retrying on interruption; its exit code, or -1.
int reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR)
      return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The exit code of `pid` once it ends before `deadline`, waking on `pidfd` when there is one;
// nothing when it still runs then.
std::optional<int> exit_before(pid_t pid, int pidfd,
                               std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    int status = 0;
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (done < 0 && errno != EINTR)
      return -1; // not ours to wait for: nothing to count on
    auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
      return std::nullopt;
    // With a pidfd the wait ends as soon as the viewer does; without one, look every 10 ms.
    pollfd exited{pidfd, POLLIN, 0};
    ::poll(&exited, pidfd >= 0 ? 1 : 0,
           static_cast<int>(pidfd >= 0 ? left.count() : std::min<long long>(left.count(), 10)));
  }
}

// The exit code of `pid` once it ends within `wait`; nothing when it still runs then.
std::optional<int> exit_within(pid_t pid, std::chrono::milliseconds wait) {
  int pidfd = ::pidfd_open(pid, 0);
  auto code = exit_before(pid, pidfd, std::chrono::steady_clock::now() + wait);
  if (pidfd >= 0)
    ::close(pidfd);
  return code;
}

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

} // namespace

bool start_viewer(const std::vector<std::string>& argv) {
  // Nothing of ours reaches the viewer: not the terminal, not a pipe that a reader of our
  // output waits on, not the terminal's signals.
  auto started = async::start_detached(argv);
  if (!started)
    return false;
  const pid_t pid = *started;
  if (auto code = exit_within(pid, SETTLE_TIME))
    return *code == 0;
  // Still running: a browser that stays open with the page. It is reaped when it ends, so a long
  // session leaves no zombie behind; at our exit it passes to the system like any orphan.
  std::thread([pid] { reap(pid); }).detach();
  return true;
}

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
    if (start_viewer(argv))
      return true;
  return false;
}

} // namespace bramix::browser
