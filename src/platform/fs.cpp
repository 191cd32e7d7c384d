#include "platform/fs.hpp"

#include "platform/async/interrupt.hpp"
#include "platform/text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <expected>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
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

// A new file of a short random name in `dir`, open for writing and created with 0666 under the
// umask. The name does not grow with the target's, so a target of the longest legal name works.
std::expected<std::pair<int, std::filesystem::path>, int>
create_temporary(const std::filesystem::path& dir) {
  constexpr std::string_view ALPHABET = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[8];
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
      return std::unexpected(errno);
    std::string name = ".bramix-";
    for (unsigned char r : random)
      name += ALPHABET[r % ALPHABET.size()];
    auto path = dir / name;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0) {
      async::interrupt::add_staged(path);
      return std::pair{fd, std::move(path)};
    }
    if (errno != EEXIST)
      return std::unexpected(errno);
  }
  return std::unexpected(EEXIST);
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

StagedFile::StagedFile(StagedFile&& other) noexcept
    : temporary_(std::exchange(other.temporary_, {})), target_(std::move(other.target_)) {}

StagedFile::~StagedFile() {
  if (temporary_.empty())
    return;
  ::unlink(temporary_.c_str());
  async::interrupt::remove_staged(temporary_);
}

Result<StagedFile> StagedFile::write(const std::filesystem::path& target,
                                     std::string_view content) {
  // lstat: a link at the target is replaced, so what it points to is never looked at.
  // Any other answer than "no such file" is one the rename would get too (a name longer than the
  // file system takes, a parent that is no directory): it comes now, before anything is staged.
  struct stat st {};
  std::optional<mode_t> kept_mode;
  if (::lstat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode))
      return fail(system_error(EISDIR));
    if (S_ISREG(st.st_mode))
      kept_mode = st.st_mode & 07777;
  } else if (errno != ENOENT) {
    return fail(system_error(errno));
  }
  auto created = create_temporary(target.parent_path());
  if (!created)
    return fail(system_error(created.error()));
  auto& [fd, temporary] = *created;
  StagedFile staged(std::move(temporary), target);
  Fd file{fd};
  if (!write_all(file.fd, content) || (kept_mode && ::fchmod(file.fd, *kept_mode) != 0) ||
      ::fsync(file.fd) != 0)
    return fail(system_error(errno));
  file.fd = -1;
  if (::close(fd) != 0)
    return fail(system_error(errno));
  return staged;
}

Result<> StagedFile::commit() {
  if (::rename(temporary_.c_str(), target_.c_str()) != 0)
    return fail(system_error(errno));
  async::interrupt::remove_staged(temporary_);
  temporary_.clear();
  return {};
}

Result<> write_file_atomic(const std::filesystem::path& path, std::string_view content) {
  auto staged = StagedFile::write(resolve_target(path), content);
  if (!staged)
    return fail(std::move(staged.error()));
  return staged->commit();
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
