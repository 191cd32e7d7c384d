#pragma once

// Drives code that needs a terminal through a pseudo-terminal: an in-process pair for key reads,
// and a child process whose standard input, output and error (and controlling terminal) are the
// pty, for whole programs such as an interactive picker.
//
// The pty keeps its default line settings, so a line feed the child writes comes out of the
// master as "\r\n". Send keys only once the child is in raw mode (for example after its first
// drawing has been read); a key sent earlier is echoed and held by the line discipline.

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace bramix::test {

// Writes every byte of `bytes` to `fd`.
inline void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      throw std::runtime_error(std::string("write: ") + std::strerror(errno));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// A master/slave pair owned by this process; neither side is anyone's controlling terminal.
class PtyPair {
public:
  PtyPair() {
    winsize ws{24, 80, 0, 0};
    if (::openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0)
      throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
  }
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;
  ~PtyPair() {
    close_master();
    if (slave_ >= 0)
      ::close(slave_);
  }

  int master() const { return master_; }
  int slave() const { return slave_; }
  // Hangs the terminal up: reads on the slave then fail.
  void close_master() {
    if (master_ >= 0)
      ::close(master_);
    master_ = -1;
  }

private:
  int master_ = -1;
  int slave_ = -1;
};

// Options for a child on a pty: variables to set ("NAME=value") and to remove, and its directory.
struct PtyOptions {
  std::vector<std::string> set_env;
  std::vector<std::string> unset_env;
  std::string cwd;
};

// A child process running on a fresh pty as its controlling terminal.
class PtyChild {
public:
  // Forks a child that runs `body` and exits with its result.
  static PtyChild run(const std::function<int()>& body, const PtyOptions& options = {}) {
    return start(options, [&] { return body(); });
  }

  // Runs the program `argv[0]` (searched in PATH) with `argv`.
  static PtyChild exec(const std::vector<std::string>& argv, const PtyOptions& options = {}) {
    return start(options, [&] {
      std::vector<char*> args;
      for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execvp(args[0], args.data());
      return 127;
    });
  }

  PtyChild(PtyChild&& other) noexcept
      : pid_(std::exchange(other.pid_, -1)), master_(std::exchange(other.master_, -1)),
        output_(std::move(other.output_)), status_(other.status_) {}
  PtyChild& operator=(PtyChild&&) = delete;
  ~PtyChild() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0)
      ::close(master_);
  }

  // Types `bytes` on the child's keyboard.
  void send(std::string_view bytes) { write_all(master_, bytes); }

  // Reads until everything read so far contains `needle` or `timeout` passes; gives whether it
  // was found. All output is kept in `output()`.
  bool read_until(std::string_view needle,
                  std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    std::size_t from = 0;
    while (output_.find(needle, from) == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !read_some(static_cast<int>(left.count())))
        return output_.find(needle, from) != std::string::npos;
    }
    return true;
  }

  // Reads until the child closes the terminal, then waits for it; gives its exit status, or
  // 128 + the signal that ended it.
  int wait(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !read_some(static_cast<int>(left.count())))
        break;
    }
    if (pid_ > 0) {
      if (std::chrono::steady_clock::now() >= deadline)
        ::kill(pid_, SIGKILL);
      int status = 0;
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
      pid_ = -1;
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return status_;
  }

  // Everything the child wrote to the terminal so far.
  const std::string& output() const { return output_; }

  // The child's pid until it is waited for, so a test can signal it.
  pid_t pid() const { return pid_; }
  // The terminal's current mode (the master side reports the mode the child set).
  termios mode() const {
    termios t{};
    if (::tcgetattr(master_, &t) != 0)
      throw std::runtime_error(std::string("tcgetattr: ") + std::strerror(errno));
    return t;
  }

private:
  PtyChild(pid_t pid, int master) : pid_(pid), master_(master) {}

  template <class Body> static PtyChild start(const PtyOptions& options, Body&& body) {
    int master = -1;
    winsize ws{24, 80, 0, 0};
    pid_t pid = ::forkpty(&master, nullptr, nullptr, &ws);
    if (pid < 0)
      throw std::runtime_error(std::string("forkpty: ") + std::strerror(errno));
    if (pid == 0) {
      for (const auto& name : options.unset_env)
        ::unsetenv(name.c_str());
      for (const auto& kv : options.set_env) {
        auto eq = kv.find('=');
        ::setenv(kv.substr(0, eq).c_str(), eq == std::string::npos ? "" : kv.c_str() + eq + 1, 1);
      }
      if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0)
        ::_exit(126);
      int rc = body();
      ::_exit(rc);
    }
    return PtyChild(pid, master);
  }

  // One read of whatever is there within `timeout_ms`; false at the end of output or time-out.
  bool read_some(int timeout_ms) {
    pollfd p{master_, POLLIN, 0};
    int n = ::poll(&p, 1, timeout_ms);
    if (n < 0 && errno == EINTR)
      return true;
    if (n <= 0)
      return false;
    char buf[4096];
    ssize_t got = ::read(master_, buf, sizeof buf);
    if (got < 0 && errno == EINTR)
      return true;
    if (got <= 0)
      return false; // EIO: every slave side is closed
    output_.append(buf, static_cast<std::size_t>(got));
    return true;
  }

  pid_t pid_ = -1;
  int master_ = -1;
  std::string output_;
  int status_ = -1;
};

} // namespace bramix::test
