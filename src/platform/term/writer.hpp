#pragma once

#include "platform/error.hpp"

#include <cstddef>
#include <string_view>

namespace bramix::term {

// Writes straight to a file descriptor (standard error unless told otherwise), without a buffer
// of its own, so every call is on the terminal when it returns. Errors carry the system's message.
class Writer {
public:
  explicit Writer(int fd = 2) : fd_(fd) {}

  // Writes `bytes` whole, retrying short and interrupted writes.
  Result<> write(std::string_view bytes);
  // Writes `text` followed by one line feed.
  Result<> write_line(std::string_view text);
  // Erases the `n` lines above the cursor, which is expected at the start of the line below them
  // (as after `write_line`), and leaves it at the start of the first erased line, so the next
  // output takes their place. Byte form: n times "\x1b[1A\x1b[2K" (up one line, erase it), then
  // "\r". Nothing at all for n = 0.
  Result<> clear_last_lines(std::size_t n);
  // Nothing is ever held back; kept so callers can state where output must be complete.
  Result<> flush() { return {}; }

  int fd() const { return fd_; }

private:
  int fd_;
};

} // namespace bramix::term
