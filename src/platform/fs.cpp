#include "platform/fs.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace bramix::fs_util {

namespace {

Error system_error(int code) {
  return Error(fmt::format("{} (os error {})", std::strerror(code), code));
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

} // namespace

Result<std::string> read_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return fail(system_error(errno));
  std::string out;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return fail(system_error(EISDIR));
  }
  if (st.st_size > 0)
    out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      int code = errno;
      ::close(fd);
      return fail(system_error(code));
    }
    if (n == 0)
      break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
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

} // namespace bramix::fs_util
