#pragma once

#include "platform/error.hpp"
#include "platform/term/style.hpp"

#include <termios.h>

namespace bramix::term {

// Whether standard output or standard error is a terminal.
bool is_terminal(Stream stream);

// The file descriptor keys are read from: standard input when it is a terminal, else /dev/tty
// when it opens, else standard input. Chosen once per process; never closed.
int keyboard_fd();

// Whether `keyboard_fd()` is a terminal, i.e. whether key presses can be read at all.
bool keyboard_is_terminal();

// Raw mode on a terminal for the lifetime of the value: no echo, no line editing, no signals
// from keys (Ctrl+C arrives as a byte), no flow control. Output processing is kept, so a line
// feed written to the same terminal still returns the carriage. The previous mode is restored
// when the value is destroyed, whatever path leaves the scope.
class RawMode {
public:
  // Fails with the system's message when `fd` is no terminal or its mode cannot be set.
  static Result<RawMode> enter(int fd);

  RawMode(RawMode&& other) noexcept;
  RawMode& operator=(RawMode&&) = delete;
  RawMode(const RawMode&) = delete;
  RawMode& operator=(const RawMode&) = delete;
  ~RawMode();

private:
  RawMode(int fd, const termios& saved) : fd_(fd), saved_(saved) {}
  int fd_ = -1;
  termios saved_{};
};

} // namespace bramix::term
