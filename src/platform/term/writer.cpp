/*
 * Sends bytes straight to the descriptor with plain `write` calls and no buffer: `write` loops
 * until every byte is out, and `write_line` and `clear_last_lines` first build their whole output
 * in one string, then pass it to `write`.
 */
#include "platform/term/writer.hpp"

#include <cerrno>
#include <cstring>
#include <string>
#include <unistd.h>

namespace bramix::term {

Result<> Writer::write(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return fail(std::strerror(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Result<> Writer::write_line(std::string_view text) {
  std::string line;
  line.reserve(text.size() + 1);
  line += text;
  line += '\n';
  return write(line);
}

Result<> Writer::clear_last_lines(std::size_t n) {
  if (n == 0)
    return {};
  std::string seq;
  // Each up-and-erase pair is 8 bytes, plus 1 for the closing carriage return; n = 3 gives 25
  // bytes.
  seq.reserve(n * 8 + 1);
  for (std::size_t i = 0; i < n; ++i)
    seq += "\x1b[1A\x1b[2K";
  seq += '\r';
  return write(seq);
}

} // namespace bramix::term
