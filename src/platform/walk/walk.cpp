#include "platform/walk/walk.hpp"

#include "platform/fs.hpp"
#include "platform/text.hpp"
#include "platform/walk/git_config.hpp"
#include "platform/walk/gitignore.hpp"

#include <optional>
#include <string>
#include <utility>

namespace bramix::walk {

namespace fs = std::filesystem;

namespace {

// The whole file, or nothing when it cannot be read.
std::string read_or_empty(const fs::path& path) {
  return fs_util::read_regular_file(path).value_or(std::string());
}

GitIgnore load_rules(const fs::path& path) {
  return GitIgnore::parse(read_or_empty(path));
}

std::string trim(std::string_view s) {
  return std::string(text::trim_ascii(s));
}

// The `info/exclude` of the repository whose `.git` entry is `dot_git`: a directory, or a file
// "gitdir: ..." as worktrees and submodules have; worktrees share their common directory's.
fs::path exclude_file_of(const fs::path& dot_git) {
  std::error_code ec;
  fs::path git_dir = dot_git;
  if (!fs::is_directory(dot_git, ec)) {
    std::string text = trim(read_or_empty(dot_git));
    if (!text.starts_with("gitdir:"))
      return {};
    fs::path target = trim(text.substr(7));
    git_dir = target.is_absolute() ? target : dot_git.parent_path() / target;
  }
  fs::path common = git_dir;
  if (std::string link = trim(read_or_empty(git_dir / "commondir")); !link.empty()) {
    fs::path target = link;
    common = target.is_absolute() ? target : git_dir / target;
  }
  return common / "info" / "exclude";
}

// The ignore files of one directory: a parent of the root or a directory of the walk.
struct Frame {
  GitIgnore dot_ignore;
  GitIgnore gitignore;
  GitIgnore exclude;     // the repository's info/exclude, when this directory holds `.git`
  bool has_git = false;  // this directory is the top of a repository
  long repo = -1;        // index of the frame of the nearest repository top, -1 outside any
  std::string lead;      // for a parent of the root: the root's path below it, with a final "/"
  std::size_t strip = 0; // for a walked directory: the length of its root-relative path and "/"

  // Judges `rel` (relative to the root) by `rules`, rooted at this frame's directory.
  Match judge(const GitIgnore& rules, std::string_view rel, bool is_dir) const {
    if (lead.empty())
      return rules.matched(rel.substr(strip), is_dir);
    std::string local = lead;
    local.append(rel.substr(strip));
    return rules.matched(local, is_dir);
  }
};

class Walker {
public:
  explicit Walker(const std::function<bool(const Entry&)>& visit) : visit_(visit) {
    if (auto path = global_excludes_path())
      global_ = load_rules(*path);
  }

  // Stacks the frames of the root's parent directories, the outermost first.
  void add_parents(const fs::path& root) {
    std::error_code ec;
    fs::path absolute = fs::canonical(root, ec);
    if (ec || absolute == absolute.parent_path())
      return; // unknown, or the file-system root, which has no parents
    std::vector<fs::path> parents;
    for (fs::path p = absolute.parent_path();; p = p.parent_path()) {
      parents.push_back(p);
      if (p == p.parent_path())
        break;
    }
    for (auto it = parents.rbegin(); it != parents.rend(); ++it) {
      fs::path below = absolute.lexically_relative(*it);
      push_frame(*it, Listing(), below.generic_string() + "/", 0);
    }
  }

  // Yields the contents of `dir` (`rel` from the root, "" for the root), as `listing` read it;
  // false once stopped.
  bool walk_dir(const fs::path& dir, const std::string& rel, const Listing& listing) {
    push_frame(dir, listing, "", rel.empty() ? 0 : rel.size() + 1);
    bool go_on = true;
    for (const Listing::Name& name : listing.names()) {
      fs::path child = dir / name.name;
      std::optional<bool> is_dir = is_directory_entry(child, name.type);
      if (!is_dir)
        continue; // gone meanwhile, or not statable: skipped like any error
      std::string child_rel = rel.empty() ? std::string() : rel + "/";
      child_rel += name.name;
      if (ignored(child_rel, *is_dir))
        continue;
      if (!*is_dir) {
        if (!visit_(Entry{child, false, nullptr})) {
          go_on = false;
          break;
        }
        continue;
      }
      Listing below = Listing::read(child);
      if (!visit_(Entry{child, true, &below}) || !walk_dir(child, child_rel, below)) {
        go_on = false;
        break;
      }
    }
    frames_.pop_back();
    return go_on;
  }

private:
  // Whether a listed entry is a directory itself (a link never is), asking the file system only
  // when the listing did not say; none when it cannot be looked at.
  static std::optional<bool> is_directory_entry(const fs::path& path, EntryType listed) {
    if (listed != EntryType::unknown)
      return listed == EntryType::directory;
    std::error_code ec;
    fs::file_status status = fs::symlink_status(path, ec);
    if (ec)
      return std::nullopt;
    return status.type() == fs::file_type::directory;
  }

  // The rules of the ignore file `name` in `dir`, without opening it when the listing lacks it.
  static GitIgnore rules_in(const fs::path& dir, const Listing& listing, std::string_view name) {
    if (!listing.may_hold(name))
      return {};
    return load_rules(dir / name);
  }

  void push_frame(const fs::path& dir, const Listing& listing, std::string lead,
                  std::size_t strip) {
    Frame frame;
    fs::path dot_git = dir / ".git";
    frame.has_git = listing.type(dir, ".git") != EntryType::absent;
    frame.repo = frame.has_git ? static_cast<long>(frames_.size())
                               : (frames_.empty() ? -1 : frames_.back().repo);
    frame.lead = std::move(lead);
    frame.strip = strip;
    frame.dot_ignore = rules_in(dir, listing, ".ignore");
    if (frame.repo >= 0)
      frame.gitignore = rules_in(dir, listing, ".gitignore");
    if (frame.has_git)
      if (fs::path exclude = exclude_file_of(dot_git); !exclude.empty())
        frame.exclude = load_rules(exclude);
    frames_.push_back(std::move(frame));
  }

  // The verdict of the stacked ignore files on `rel`: `.ignore` files first, nearest first; then,
  // inside a repository, its `.gitignore` files nearest first, its info/exclude, the global file.
  // The first file with a matching rule decides.
  bool ignored(std::string_view rel, bool is_dir) const {
    for (std::size_t i = frames_.size(); i-- > 0;) {
      const Frame& f = frames_[i];
      if (f.dot_ignore.empty())
        continue;
      if (Match m = f.judge(f.dot_ignore, rel, is_dir); m != Match::none)
        return m == Match::ignore;
    }
    long repo = frames_.back().repo;
    if (repo < 0)
      return false;
    for (std::size_t i = frames_.size(); i-- > static_cast<std::size_t>(repo);) {
      const Frame& f = frames_[i];
      if (f.gitignore.empty())
        continue;
      if (Match m = f.judge(f.gitignore, rel, is_dir); m != Match::none)
        return m == Match::ignore;
    }
    const Frame& top = frames_[static_cast<std::size_t>(repo)];
    if (!top.exclude.empty())
      if (Match m = top.judge(top.exclude, rel, is_dir); m != Match::none)
        return m == Match::ignore;
    if (!global_.empty())
      if (Match m = top.judge(global_, rel, is_dir); m != Match::none)
        return m == Match::ignore;
    return false;
  }

  const std::function<bool(const Entry&)>& visit_;
  GitIgnore global_;
  std::vector<Frame> frames_;
};

} // namespace

void walk_each(const fs::path& root, const std::function<bool(const Entry&)>& visit) {
  std::error_code ec;
  fs::file_status status = fs::status(root, ec);
  if (ec)
    return;
  bool is_dir = status.type() == fs::file_type::directory;
  if (!is_dir) {
    visit(Entry{root, false, nullptr});
    return;
  }
  Listing listing = Listing::read(root);
  if (!visit(Entry{root, true, &listing}))
    return;
  Walker walker(visit);
  walker.add_parents(root);
  walker.walk_dir(root, "", listing);
}

std::vector<Entry> walk(const fs::path& root) {
  std::vector<Entry> entries;
  walk_each(root, [&entries](const Entry& entry) {
    entries.push_back(entry);
    return true;
  });
  return entries;
}

} // namespace bramix::walk
