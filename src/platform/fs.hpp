#pragma once

#include "platform/error.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace bramix::fs_util {

// The largest file `read_file` reads: a manifest or configuration file beyond it is refused.
inline constexpr std::size_t MAX_FILE_SIZE = std::size_t{64} << 20;

// The whole of a regular file (links followed) as bytes, opened without blocking. The error is
// the system's text (e.g. "No such file or directory (os error 2)", "Is a directory (os error
// 21)"), without context: callers add "failed to read {}" where they want it. A pipe, socket or
// device is refused with "{path} is not a regular file" (it could block or never end), a file
// past MAX_FILE_SIZE with "{path} is larger than 64 MiB".
Result<std::string> read_file(const std::filesystem::path& path);

// `read_file`, with nothing for every failure.
std::optional<std::string> read_regular_file(const std::filesystem::path& path);

// `read_file`, failing with "stream did not contain valid UTF-8" when the bytes are no UTF-8.
Result<std::string> read_utf8_file(const std::filesystem::path& path);

// A file written in full under a short temporary name in its target's directory, waiting to take
// the target's place. Destroyed before `commit`, it removes its temporary file.
class StagedFile {
public:
  // Writes `content` beside `target` and flushes it to disk. The last part of `target` is taken
  // as it is: a symbolic link there is later replaced, its target never opened or stat-ed. The
  // new file keeps the permission bits of a regular file it replaces; otherwise it is created
  // with 0666 under the process's umask. A directory at `target` is refused ("Is a directory"),
  // and so is a name the rename would refuse (too long, below something that is no directory):
  // a failure here leaves nothing staged. Until it is committed or dropped, the temporary file
  // is one an interrupt removes. The error is the system's text, without context.
  static Result<StagedFile> write(const std::filesystem::path& target, std::string_view content);

  StagedFile(StagedFile&& other) noexcept;
  StagedFile& operator=(StagedFile&&) = delete;
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  ~StagedFile();

  // Renames the temporary file onto the target, replacing what was there in one step.
  Result<> commit();

private:
  StagedFile(std::filesystem::path temporary, std::filesystem::path target)
      : temporary_(std::move(temporary)), target_(std::move(target)) {}

  std::filesystem::path temporary_; // empty once committed or moved from
  std::filesystem::path target_;
};

// Replaces the file's contents all at once through a `StagedFile` on the (symlink-resolved)
// target, so a manifest behind a link keeps its link. On any failure the original is untouched
// and the temporary removed. The error is the system's text, without context.
Result<> write_file_atomic(const std::filesystem::path& path, std::string_view content);

// A file-system error as the system words it: "{text} (os error {code})", without context.
Error os_error(const std::error_code& ec);

// Sorts paths component by component, each component by its bytes.
void sort_paths(std::vector<std::filesystem::path>& paths);

} // namespace bramix::fs_util
