/*
 * Reads one directory once with readdir and answers questions about its entries from that list,
 * calling stat only where the list cannot answer. read keeps each name with the type readdir
 * reported. type falls back to type_of for links, for entries of unknown type and for incomplete
 * listings, and may_hold treats an incomplete listing as possibly holding any name.
 */
#include "platform/walk/listing.hpp"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>

namespace bramix::walk {

namespace {

EntryType from_dirent(unsigned char type) {
  switch (type) {
  case DT_REG:
    return EntryType::regular;
  case DT_DIR:
    return EntryType::directory;
  case DT_LNK:
    return EntryType::symlink;
  case DT_UNKNOWN:
    return EntryType::unknown;
  default:
    return EntryType::other;
  }
}

} // namespace

// stat follows links, so the result is never symlink or unknown; any failure reads as absent.
EntryType type_of(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    return EntryType::absent;
  if (S_ISREG(st.st_mode))
    return EntryType::regular;
  if (S_ISDIR(st.st_mode))
    return EntryType::directory;
  return EntryType::other;
}

Listing Listing::read(const std::filesystem::path& dir) {
  Listing listing;
  DIR* stream = ::opendir(dir.c_str());
  if (stream == nullptr)
    return listing;
  while (true) {
    // readdir returns null both at the end and on an error, so errno is cleared first; only an
    // unchanged errno marks the listing complete.
    errno = 0;
    const dirent* entry = ::readdir(stream);
    if (entry == nullptr) {
      listing.complete_ = errno == 0;
      break;
    }
    std::string_view name = entry->d_name;
    if (name == "." || name == "..")
      continue;
    listing.names_.push_back(Name{std::string(name), from_dirent(entry->d_type)});
  }
  ::closedir(stream);
  return listing;
}

bool Listing::may_hold(std::string_view name) const {
  if (!complete_)
    return true;
  return std::any_of(names_.begin(), names_.end(),
                     [name](const Name& entry) { return entry.name == name; });
}

EntryType Listing::type(const std::filesystem::path& dir, std::string_view name) const {
  if (!complete_)
    return type_of(dir / name);
  auto found = std::find_if(names_.begin(), names_.end(),
                            [name](const Name& entry) { return entry.name == name; });
  if (found == names_.end())
    return EntryType::absent;
  switch (found->type) {
  case EntryType::symlink:
  case EntryType::unknown:
    return type_of(dir / name);
  default:
    return found->type;
  }
}

} // namespace bramix::walk
