// How the report command puts its files on disk: links at a report's path are replaced, never
// written through; new files take the umask; the longest legal names work; several formats are
// put in place all together or not at all; and the listed paths cannot act on the terminal.

#include "e2e/support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <unistd.h>

namespace bramix::e2e {
namespace {

const fs::path FIXTURE = fs::path(BRAMIX_SOURCE_DIR) / "tests/e2e/fixtures/report";
const std::string REPORT_START = "# bramix Upgrade Intelligence Report\n";

// A tree whose one manifest has two upgrade candidates at the fake registry.
class ReportFiles : public ::testing::Test {
protected:
  TempDir tree;
  TempDir outside;
  std::unique_ptr<FakeServer> registry;

  void SetUp() override {
    tree.write("package.json", read_file(FIXTURE / "tree/package.json"));
    registry = std::make_unique<FakeServer>(FIXTURE / "script.json");
  }

  EnvMap env() const {
    return {{"BRAMIX_NPM_REGISTRY_URL", registry->url()}, {"BRAMIX_NPM_CONCURRENCY", "1"}};
  }

  RunResult report(std::vector<std::string> args) const {
    args.insert(args.begin(), "report");
    return run_bramix(tree.path(), args, env());
  }

  // The entries left in the tree besides the manifest, sorted; a directory ends in "/".
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(tree.path())) {
      auto rel = fs::relative(e.path(), tree.path()).string();
      if (rel != "package.json")
        names.push_back(rel + (e.is_directory() && !e.is_symlink() ? "/" : ""));
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

mode_t mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode;
}

// Sets the process's umask for one scope; a child started meanwhile inherits it.
struct ScopedUmask {
  mode_t old;
  explicit ScopedUmask(mode_t mask) : old(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old); }
};

// A character device for a link to point at. As root a writer that follows links could replace
// /dev/null itself, so root gets a null device node of its own in `dir`; anyone else cannot
// replace /dev/null and uses it.
fs::path device_in(const fs::path& dir) {
  const fs::path own = dir / "null";
  if (::geteuid() == 0 && ::mknod(own.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0)
    return own;
  return "/dev/null";
}

// A link where the report goes is replaced by the report; whatever it pointed to stays as it was.
TEST_F(ReportFiles, LinkAtTheReportPathIsReplacedNotFollowed) {
  outside.write("authorized_keys", "ssh-ed25519 AAAA owner\n");
  fs::create_directory(outside.path() / "dir");
  const fs::path device = device_in(outside.path());
  struct Case {
    std::string name;
    fs::path target;
    std::vector<std::string> args;
    fs::path report;
  };
  const std::vector<Case> cases = {
      {"file outside the tree", outside.path() / "authorized_keys", {}, "bramix-report.md"},
      {"relative link out of the tree",
       fs::relative(outside.path(), tree.path()) / "authorized_keys",
       {"-F", "pdf"},
       "bramix-report.pdf"},
      {"device", device, {"-O", "notes.txt"}, "notes.txt"},
      {"missing file", outside.path() / "created", {}, "bramix-report.md"},
      {"directory", outside.path() / "dir", {"-F", "html"}, "bramix-report.html"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path at = tree.path() / c.report;
    fs::create_symlink(c.target, at);
    auto run = report(c.args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("  - " + c.report.string() + "\n"), std::string::npos) << run.out;
    EXPECT_TRUE(S_ISREG(mode_of(at)));
    EXPECT_GT(fs::file_size(at), 100u);
    EXPECT_EQ(read_file(outside.path() / "authorized_keys"), "ssh-ed25519 AAAA owner\n");
    EXPECT_FALSE(fs::exists(outside.path() / "created"));
    EXPECT_TRUE(fs::is_empty(outside.path() / "dir"));
    EXPECT_TRUE(S_ISCHR(mode_of(device)));
    fs::remove(at);
  }
}

TEST_F(ReportFiles, NewReportsTakeTheUmaskAndExistingOnesKeepTheirBits) {
  fs::create_symlink(outside.path() / "key", tree.path() / "linked.md");
  outside.write("key", "k");
  fs::permissions(outside.path() / "key", fs::perms(0600));
  tree.write("kept.md", "old");
  fs::permissions(tree.path() / "kept.md", fs::perms(0640));
  struct Case {
    mode_t umask;
    std::string output;
    mode_t mode;
  } cases[] = {
      {077, "private.md", 0600}, {022, "shared.md", 0644}, {002, "group.md", 0664},
      {022, "linked.md", 0644},  {077, "kept.md", 0640},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    RunResult run;
    {
      ScopedUmask mask(c.umask);
      run = report({"-O", c.output});
    }
    ASSERT_EQ(run.status, 0) << run.err;
    const mode_t mode = mode_of(tree.path() / c.output);
    EXPECT_TRUE(S_ISREG(mode));
    EXPECT_EQ(mode & 07777, c.mode);
  }
  EXPECT_EQ(read_file(outside.path() / "key"), "k");
}

// The temporary file's name must not push a legal name past the file system's limit.
TEST_F(ReportFiles, LongestLegalNamesAreWritten) {
  for (std::size_t length : {241, 250, 255}) {
    const std::string name = std::string(length - 3, 'n') + ".md";
    auto run = report({"-O", name});
    ASSERT_EQ(run.status, 0) << length << ": " << run.err;
    EXPECT_NE(run.out.find("  - " + name + "\n"), std::string::npos);
    EXPECT_EQ(read_file(tree.path() / name).rfind(REPORT_START, 0), 0u);
    fs::remove(tree.path() / name);
  }
  EXPECT_EQ(entries(), std::vector<std::string>{});
}

// When one format cannot be put in place, none is: the old reports stay and nothing is left over.
// A directory in the way is found when its file is staged; a name longer than the file system
// takes (the ".html" of a 251-byte stem is 256 bytes) is found then too, before any rename.
TEST_F(ReportFiles, SeveralFormatsArePutInPlaceTogetherOrNotAtAll) {
  const std::string stem(251, 's');
  const std::vector<std::string> olds = {"r.md",        "r.html",     "r.txt",
                                         stem + ".txt", stem + ".md", "out/bramix-report.pdf"};
  struct Case {
    std::string blocked; // the path that fails
    std::vector<std::string> args;
    std::string cause;
  } cases[] = {
      {"r.html", {"-O", "r", "-F", "markdown,html,text"}, "Is a directory (os error 21)"},
      {"r.txt", {"-O", "r", "-F", "markdown,html,text"}, "Is a directory (os error 21)"},
      {"out/bramix-report.md",
       {"-O", "out/", "-F", "markdown,pdf"},
       "Is a directory (os error 21)"},
      {stem + ".html",
       {"-O", stem, "-F", "text,markdown,html,pdf"},
       "File name too long (os error 36)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.blocked.substr(0, 20));
    fs::remove_all(tree.path() / "out");
    for (const auto& old : olds)
      tree.write(old, "old " + old);
    if (c.blocked.size() <= 255) {
      fs::remove(tree.path() / c.blocked);
      fs::create_directories(tree.path() / c.blocked / "inside");
    }
    const auto before = entries();
    auto run = report(c.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out.find("Generated report"), std::string::npos) << run.out;
    EXPECT_EQ(run.err,
              "Error: failed to write " + c.blocked + "\n\nCaused by:\n    " + c.cause + "\n");
    EXPECT_EQ(entries(), before);
    for (const auto& old : olds)
      if (old != c.blocked) {
        EXPECT_EQ(tree.read(old), "old " + old);
      }
    if (c.blocked.size() <= 255)
      fs::remove_all(tree.path() / c.blocked);
  }
}

// The default output is a directory only when it is a real one: a link there, which a cloned
// repository may hold, is not followed, and the report goes next to it under the default stem.
// An output the user names is followed as before.
TEST_F(ReportFiles, DefaultOutputNeverFollowsALinkToADirectory) {
  fs::create_directory(outside.path() / "dir");
  struct Case {
    const char* name;
    bool link; // bramix-report links to the outside directory; else it is a directory here
    std::vector<std::string> args;
    std::vector<std::string> listed;
    bool outside_written;
  };
  const std::vector<Case> cases = {
      {"default, link", true, {}, {"bramix-report.md"}, false},
      {"default, link, two formats",
       true,
       {"-F", "markdown,html"},
       {"bramix-report.md", "bramix-report.html"},
       false},
      {"named, link", true, {"-O", "bramix-report"}, {"bramix-report/bramix-report.md"}, true},
      {"default, real directory", false, {}, {"bramix-report/bramix-report.md"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path at = tree.path() / "bramix-report";
    if (c.link)
      fs::create_symlink(outside.path() / "dir", at);
    else
      fs::create_directory(at);
    auto run = report(c.args);
    ASSERT_EQ(run.status, 0) << run.err;
    std::string listed;
    for (const auto& path : c.listed) {
      listed += "  - " + path + "\n";
      EXPECT_GT(tree.read(path).size(), 100u) << path;
    }
    EXPECT_TRUE(run.out.ends_with(listed)) << run.out;
    EXPECT_EQ(fs::is_empty(outside.path() / "dir"), !c.outside_written);
    EXPECT_EQ(fs::is_symlink(at), c.link);
    fs::remove_all(at);
    for (const char* name : {"bramix-report.md", "bramix-report.html"})
      fs::remove(tree.path() / name);
    for (const auto& e : fs::directory_iterator(outside.path() / "dir"))
      fs::remove(e.path());
  }
}

TEST_F(ReportFiles, ListedPathIsEscapedOnATerminalOnly) {
  const std::string name = "r\x1b[2J\x07.md";
  auto piped = report({"-O", name});
  ASSERT_EQ(piped.status, 0) << piped.err;
  EXPECT_NE(piped.out.find("  - " + name + "\n"), std::string::npos);
  EXPECT_EQ(tree.read(name).rfind(REPORT_START, 0), 0u);

  auto shown = run_bramix_on_terminal(tree.path(), {"report", "-O", name}, env());
  ASSERT_EQ(shown.status, 0) << shown.out;
  EXPECT_NE(shown.out.find("  - r\\x1b[2J\\x07.md\n"), std::string::npos) << shown.out;
  EXPECT_EQ(shown.out.find("\x1b[2J"), std::string::npos) << shown.out;
  EXPECT_EQ(shown.out.find('\x07'), std::string::npos) << shown.out;
}

} // namespace
} // namespace bramix::e2e
