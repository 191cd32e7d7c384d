#include "platform/fs.hpp"

#include "platform/text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <expected>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace bramix::fs_util {

namespace {

Error system_error(int code) {
  return Error(text::os_error(code));
}

// Writes everything, retrying short writes and interruptions.
bool write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::filesystem::path resolve_target(const std::filesystem::path& path) {
  std::error_code ec;
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec))) {
    auto resolved = std::filesystem::canonical(path, ec);
    if (!ec)
      return resolved;
  }
  return path;
}

// Reads `fd` to its end, retrying interruptions; the error number of a failed read, EFBIG when
// the file grows past `limit` while it is read.
std::expected<std::string, int> read_all(int fd, std::size_t expected, std::size_t limit) {
  std::string out;
  if (expected > 0)
    out.reserve(expected);
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return std::unexpected(errno);
    }
    if (n == 0)
      return out;
    if (out.size() + static_cast<std::size_t>(n) > limit)
      return std::unexpected(EFBIG);
    out.append(buf, static_cast<std::size_t>(n));
  }
}

// Closes the descriptor when it goes out of scope.
struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0)
      ::close(fd);
  }
};

// The error of a file that is too large, named by its path.
Error too_large(const std::filesystem::path& path) {
  return Error(fmt::format("{} is larger than {} MiB", path.string(), MAX_FILE_SIZE >> 20));
}

} // namespace

Result<std::string> read_file(const std::filesystem::path& path) {
  // Without blocking: opening a FIFO for reading would otherwise wait for a writer forever.
  Fd file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
  if (file.fd < 0)
    return fail(system_error(errno));
  struct stat st {};
  if (::fstat(file.fd, &st) != 0)
    return fail(system_error(errno));
  if (S_ISDIR(st.st_mode))
    return fail(system_error(EISDIR));
  // A pipe, socket or device could block or never end.
  if (!S_ISREG(st.st_mode))
    return fail(Error(fmt::format("{} is not a regular file", path.string())));
  auto size = static_cast<std::size_t>(st.st_size);
  if (size > MAX_FILE_SIZE)
    return fail(too_large(path));
  auto out = read_all(file.fd, size, MAX_FILE_SIZE);
  if (!out && out.error() == EFBIG)
    return fail(too_large(path));
  if (!out)
    return fail(system_error(out.error()));
  return std::move(*out);
}

std::optional<std::string> read_regular_file(const std::filesystem::path& path) {
  auto content = read_file(path);
  if (!content)
    return std::nullopt;
  return std::move(*content);
}

Result<std::string> read_utf8_file(const std::filesystem::path& path) {
  auto text = read_file(path);
  if (text && !text::is_valid_utf8(*text))
    return fail(text::INVALID_UTF8);
  return text;
}

Result<> write_file_atomic(const std::filesystem::path& path, std::string_view content) {
  auto target = resolve_target(path);
  auto dir = target.parent_path();
  std::string tmpl = (dir / ("." + target.filename().string() + ".bramix-XXXXXX")).string();
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0)
    return fail(system_error(errno));
  auto abandon = [&](int code) {
    ::close(fd);
    ::unlink(name.data());
    return fail(system_error(code));
  };
  struct stat st {};
  mode_t mode = 0644;
  if (::stat(target.c_str(), &st) == 0)
    mode = st.st_mode & 07777;
  if (!write_all(fd, content) || ::fchmod(fd, mode) != 0 || ::fsync(fd) != 0)
    return abandon(errno);
  if (::close(fd) != 0) {
    int code = errno;
    ::unlink(name.data());
    return fail(system_error(code));
  }
  if (::rename(name.data(), target.c_str()) != 0) {
    int code = errno;
    ::unlink(name.data());
    return fail(system_error(code));
  }
  return {};
}

Error os_error(const std::error_code& ec) {
  return system_error(ec.value());
}

void sort_paths(std::vector<std::filesystem::path>& paths) {
  auto less = [](const std::filesystem::path& a, const std::filesystem::path& b) {
    auto ia = a.begin();
    auto ib = b.begin();
    for (; ia != a.end() && ib != b.end(); ++ia, ++ib) {
      // std::string comparison orders bytes as unsigned char.
      int c = ia->native().compare(ib->native());
      if (c != 0)
        return c < 0;
    }
    return ia == a.end() && ib != b.end();
  };
  std::stable_sort(paths.begin(), paths.end(), less);
}

} // namespace bramix::fs_util
