/*
 * Locates the terminals and holds one in raw mode for a RawMode's lifetime. enter saves the
 * settings and registers them with the interrupt handler before making the terminal raw. The
 * destructor restores and unregisters them, and a moved-from object, with fd -1, does neither.
 */
#include "platform/term/terminal.hpp"

#include "platform/async/interrupt.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace bramix::term {

bool is_terminal(Stream stream) {
  return ::isatty(stream == Stream::Out ? STDOUT_FILENO : STDERR_FILENO) == 1;
}

int keyboard_fd() {
  static const int fd = [] {
    if (::isatty(STDIN_FILENO) == 1)
      return STDIN_FILENO;
    // Standard input is redirected, so keys come from the controlling terminal. With none, stdin
    // is kept and keyboard_is_terminal reports false.
    int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    return tty >= 0 ? tty : STDIN_FILENO;
  }();
  return fd;
}

bool keyboard_is_terminal() {
  return ::isatty(keyboard_fd()) == 1;
}

Result<RawMode> RawMode::enter(int fd) {
  termios saved{};
  if (::tcgetattr(fd, &saved) != 0)
    return fail(std::strerror(errno));
  termios raw = saved;
  raw.c_iflag &= ~tcflag_t(BRKINT | ICRNL | INLCR | IGNCR | INPCK | ISTRIP | IXON);
  // Without ISIG, Ctrl-C arrives as byte 0x03 rather than a signal, and without ICANON each key is
  // readable at once.
  raw.c_lflag &= ~tcflag_t(ECHO | ICANON | IEXTEN | ISIG);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // Registered first: an interrupt puts the terminal back as it was, also while it is raw.
  async::interrupt::push_terminal_mode(fd, saved);
  while (::tcsetattr(fd, TCSANOW, &raw) != 0) {
    if (errno != EINTR) {
      const int code = errno;
      async::interrupt::pop_terminal_mode(fd);
      return fail(std::strerror(code));
    }
  }
  return RawMode(fd, saved);
}

RawMode::RawMode(RawMode&& other) noexcept : fd_(other.fd_), saved_(other.saved_) {
  other.fd_ = -1;
}

RawMode::~RawMode() {
  if (fd_ < 0)
    return;
  while (::tcsetattr(fd_, TCSANOW, &saved_) != 0 && errno == EINTR) {
  }
  async::interrupt::pop_terminal_mode(fd_);
}

} // namespace bramix::term
