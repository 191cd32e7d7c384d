#pragma once

#include "platform/walk/listing.hpp"

#include <filesystem>
#include <functional>
#include <vector>

namespace bramix::walk {

// One entry the walk yields.
struct Entry {
  std::filesystem::path path; // the root as given, then root / name / ... as the walk built it
  bool is_dir = false;        // a directory itself; a symbolic link never is, whatever it targets
  // For a directory: the one read of it that the walk also descends by; valid during the visit.
  const Listing* listing = nullptr;
};

// Walks the tree under `root` depth first: the root first, each directory just before its
// contents, the entries of a directory in the order the system lists them. Hidden entries are
// walked; symbolic links are yielded but never entered. Entries excluded by ignore files are
// neither yielded nor entered: `.ignore` files always, and inside a git repository (a `.git`
// directory or file at or above) `.gitignore` files, the repository's `info/exclude` and the
// user's global excludes file; the ignore files of the root's parent directories count too.
// Unreadable directories and ignore files are skipped silently. `visit` returns false to stop.
// Each directory is read once, before it is yielded; its ignore files are opened only when that
// read lists them.
void walk_each(const std::filesystem::path& root, const std::function<bool(const Entry&)>& visit);

// Every entry `walk_each` yields, in its order.
std::vector<Entry> walk(const std::filesystem::path& root);

} // namespace bramix::walk
