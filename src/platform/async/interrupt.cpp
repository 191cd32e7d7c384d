#include "platform/async/interrupt.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace bramix::async::interrupt {

namespace {

constexpr std::array<int, 3> SIGNALS = {SIGINT, SIGTERM, SIGHUP};

// Set once by `install`, before any handler can run.
std::atomic<int> EVENT_READ{-1};
std::atomic<int> EVENT_WRITE{-1};
// The first signal that came; lock-free, so the handler may set it.
std::atomic<int> SIGNAL{0};

// What is in flight and must not outlive the process. Never destroyed: a thread may still
// register or forget something while the process exits.
struct Registry {
  std::mutex lock;
  std::vector<int> children;
  std::vector<std::string> staged;
  std::vector<std::pair<int, termios>> modes;
};

Registry& registry() {
  static auto* REGISTRY = new Registry;
  return *REGISTRY;
}

void on_signal(int sig) {
  const int saved = errno;
  int none = 0;
  SIGNAL.compare_exchange_strong(none, sig);
  const char byte = 1;
  // The pipe never needs more than one byte: a full pipe is readable already.
  [[maybe_unused]] auto written = ::write(EVENT_WRITE.load(), &byte, 1);
  errno = saved;
}

// Cleans up and ends the process by `sig`. The registry stays locked: nothing may be added
// behind the clean-up, and a second thread that sees the event waits here until the end.
[[noreturn]] void finish(int sig) {
  auto& r = registry();
  r.lock.lock();
  // Each child leads its group: the group goes with everything the child started in it. Not
  // reaped: the process ends now, and the system reaps what it leaves.
  for (int pid : r.children)
    ::kill(-pid, SIGKILL);
  for (auto mode = r.modes.rbegin(); mode != r.modes.rend(); ++mode)
    while (::tcsetattr(mode->first, TCSANOW, &mode->second) != 0 && errno == EINTR) {
    }
  for (const auto& path : r.staged)
    ::unlink(path.c_str());
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(sig);
  ::_exit(128 + sig); // not reached: the default action of each of the three ends the process
}

// Drops the latest of `items` that `matches`, if any.
template <class T, class Match> void erase_last(std::vector<T>& items, Match matches) {
  auto found = std::find_if(items.rbegin(), items.rend(), matches);
  if (found != items.rend())
    items.erase(std::next(found).base());
}

} // namespace

void install() {
  static std::once_flag once;
  std::call_once(once, [] {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
      return; // no event to watch: the signals keep their default action
    EVENT_READ = fds[0];
    EVENT_WRITE = fds[1];
    for (int sig : SIGNALS) {
      struct sigaction old {};
      if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
        continue; // e.g. SIGHUP under nohup
      struct sigaction action {};
      action.sa_handler = on_signal;
      sigemptyset(&action.sa_mask);
      // Calls that a signal interrupts go on; the waits watch the pipe instead.
      action.sa_flags = SA_RESTART;
      ::sigaction(sig, &action, nullptr);
    }
  });
}

int event_fd() {
  return EVENT_READ.load();
}

void check() {
  if (int sig = SIGNAL.load(); sig != 0)
    finish(sig);
}

int poll(std::span<pollfd> fds, int timeout_ms) {
  std::vector<pollfd> all(fds.begin(), fds.end());
  const int event = event_fd();
  if (event >= 0)
    all.push_back(pollfd{event, POLLIN, 0});
  check();
  int n = ::poll(all.data(), all.size(), timeout_ms);
  const int saved = errno;
  // The handler sets the signal before it writes the pipe: a readable event ends here.
  check();
  for (std::size_t i = 0; i < fds.size(); ++i)
    fds[i].revents = all[i].revents;
  errno = saved;
  return n;
}

void add_child(int pid) {
  auto& r = registry();
  std::lock_guard hold(r.lock);
  r.children.push_back(pid);
}

void remove_child(int pid) {
  auto& r = registry();
  std::lock_guard hold(r.lock);
  erase_last(r.children, [pid](int child) { return child == pid; });
}

void add_staged(const std::filesystem::path& path) {
  auto& r = registry();
  std::lock_guard hold(r.lock);
  r.staged.push_back(path.native());
}

void remove_staged(const std::filesystem::path& path) {
  auto& r = registry();
  std::lock_guard hold(r.lock);
  erase_last(r.staged, [&path](const std::string& staged) { return staged == path.native(); });
}

void push_terminal_mode(int fd, const termios& saved) {
  auto& r = registry();
  std::lock_guard hold(r.lock);
  r.modes.emplace_back(fd, saved);
}

void pop_terminal_mode(int fd) {
  auto& r = registry();
  std::lock_guard hold(r.lock);
  erase_last(r.modes, [fd](const auto& mode) { return mode.first == fd; });
}

} // namespace bramix::async::interrupt
