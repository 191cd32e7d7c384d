#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace bramix::walk {

// What a name of a directory is.
enum class EntryType : std::uint8_t {
  absent,    // no such entry (or it cannot be looked at)
  regular,   // a regular file
  directory, // a directory
  symlink,   // a symbolic link (as listed; `Listing::type` follows it)
  other,     // anything else: a fifo, a socket, a device
  unknown,   // the listing did not say (`Listing::type` asks the file system)
};

// The names of one directory from one read of it, in the order the system lists them, each with
// the type the listing reported. Questions about the directory's entries are answered from it
// without further system calls, except for links and entries of a type the listing left open.
class Listing {
public:
  struct Name {
    std::string name;
    EntryType type = EntryType::unknown;
  };

  // A directory that was not read, or could not be read in full: every question goes to the file
  // system, so the answers are those of looking each path up.
  Listing() = default;
  // Reads `dir` once; an incomplete listing when it cannot be opened or read to its end.
  static Listing read(const std::filesystem::path& dir);

  // Whether the directory was read to its end.
  bool complete() const { return complete_; }
  // The entries read, in listing order ("." and ".." left out).
  const std::vector<Name>& names() const { return names_; }
  // Whether `name` may be an entry: it is listed, or the listing is incomplete.
  bool may_hold(std::string_view name) const;
  // The type of `dir / name` with links followed (absent when it cannot be looked at); `dir` is
  // the directory this listing was read from.
  EntryType type(const std::filesystem::path& dir, std::string_view name) const;

private:
  std::vector<Name> names_;
  bool complete_ = false;
};

// The type of `path` with links followed, from the file system; absent on any error.
EntryType type_of(const std::filesystem::path& path);

} // namespace bramix::walk
