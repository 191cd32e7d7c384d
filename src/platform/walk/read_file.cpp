/*
 * Reads a whole regular file through one descriptor, in chunks of 16384 bytes.
 */
#include "platform/walk/read_file.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bramix::walk {

std::optional<std::string> read_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return std::nullopt;
  std::optional<std::string> content;
  struct stat info {};
  // The type is checked on the open descriptor, so a directory or other non-regular file yields
  // nothing. Content is kept only once read reaches the end; EINTR retries, and any other error
  // discards the partial text.
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    std::string text;
    char buffer[16384];
    while (true) {
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n > 0) {
        text.append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0) {
        content = std::move(text);
        break;
      } else if (errno != EINTR) {
        break;
      }
    }
  }
  ::close(fd);
  return content;
}

} // namespace bramix::walk
