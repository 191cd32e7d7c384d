// Report paths, writing and opening, on real files in a temporary directory.

#include "report/output.hpp"
#include "report/render.hpp"
#include "unit/report/sample_report.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sys/resource.h>
#include <unistd.h>

namespace bramix::report {
namespace {

namespace fs = std::filesystem;
using F = ReportFormat;

// Reads the whole file in binary; a missing file gives an empty string, since the stream yields no
// bytes.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Parent directories are made first, so nested paths can be seeded in one call.
void spit(const fs::path& path, std::string_view content) {
  if (path.has_parent_path())
    fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// Runs each test in a fresh working directory of its own.
class ReportOutput : public ::testing::Test {
protected:
  // Temporary directory made by mkdtemp; it is the working directory for the whole test and is
  // removed in TearDown.
  fs::path dir;
  // The previous working directory is restored before dir is removed, so the process never sits in
  // a deleted directory.
  fs::path previous;

  void SetUp() override {
    // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array and not a
    // literal pointer.
    char tmpl[] = "/tmp/bramix-output-XXXXXX";
    dir = ::mkdtemp(tmpl);
    previous = fs::current_path();
    fs::current_path(dir);
  }
  void TearDown() override {
    fs::current_path(previous);
    fs::remove_all(dir);
  }

  // Every entry below the working directory, relative, sorted.
  std::vector<std::string> tree() const {
    // Directories get a trailing "/" so expected lists tell them apart from files, and sorting
    // makes the order independent of the filesystem.
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir))
      names.push_back(fs::relative(e.path(), dir).string() + (e.is_directory() ? "/" : ""));
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST(ReportFormats, ExtensionsAndFileNames) {
  const std::vector<std::tuple<F, std::string, std::string>> table = {
      {F::Text, "txt", "bramix-report.txt"},
      {F::Markdown, "md", "bramix-report.md"},
      {F::Html, "html", "bramix-report.html"},
      {F::Pdf, "pdf", "bramix-report.pdf"}};
  for (const auto& [format, ext, name] : table) {
    EXPECT_EQ(extension(format), ext);
    EXPECT_EQ(file_name(format), name);
  }
}

TEST_F(ReportOutput, PathsFollowTheOutputText) {
  // Created so the "existing" case resolves to a directory and the default file names go inside
  // it.
  fs::create_directory("existing");
  struct Case {
    std::vector<F> formats;
    std::string output;
    std::vector<std::string> paths;
  };
  // Repeated formats collapse, keeping first order. A trailing "/" or an existing directory takes
  // the default names inside. With one format, a name with an extension is used as written
  // ("notes.txt", "report.") and one without gets the extension added (".hidden" becomes
  // ".hidden.txt"). With several formats the extension is replaced ("my.report" becomes "my.md"
  // and "my.html"). A dot in a directory name ("a.b/c") does not count.
  const std::vector<Case> cases = {
      {{F::Markdown, F::Markdown, F::Html},
       "bramix-report",
       {"bramix-report.md", "bramix-report.html"}},
      {{F::Markdown}, "out/", {"out/bramix-report.md"}},
      {{F::Markdown, F::Pdf},
       "existing",
       {"existing/bramix-report.md", "existing/bramix-report.pdf"}},
      {{F::Markdown}, "notes.txt", {"notes.txt"}},
      {{F::Html}, "report.", {"report."}},
      {{F::Markdown, F::Html}, "my.report", {"my.md", "my.html"}},
      {{F::Markdown, F::Html}, "report.", {"report.md", "report.html"}},
      {{F::Text}, "reports/2024/summary", {"reports/2024/summary.txt"}},
      {{F::Text}, ".hidden", {".hidden.txt"}},
      {{F::Text, F::Pdf}, "a.b/c", {"a.b/c.txt", "a.b/c.pdf"}},
      {{F::Text}, "", {""}},
      {{F::Text}, "up/..", {"up/.."}},
      {{}, "stem", {}},
  };
  for (const auto& c : cases) {
    auto paths = report_paths(c.formats, c.output);
    ASSERT_TRUE(paths) << c.output << ": " << paths.error().message();
    std::vector<std::string> got;
    for (const auto& p : *paths)
      got.push_back(p.string());
    EXPECT_EQ(got, c.paths) << c.output;
  }
}

TEST_F(ReportOutput, WritesEachFormatOnceAndCreatesDirectories) {
  const auto report = test::sample_report();
  struct Case {
    std::vector<F> formats;
    std::string output;
    std::vector<std::string> tree;
  };
  // Missing directories are created even when no format is asked ("empty dir/"). The duplicate
  // Markdown is written once.
  const std::vector<Case> cases = {
      {{F::Markdown, F::Markdown, F::Html},
       "bramix-report",
       {"bramix-report.html", "bramix-report.md"}},
      {{F::Markdown}, "out/", {"out/", "out/bramix-report.md"}},
      {{F::Text},
       "reports/2024/summary",
       {"reports/", "reports/2024/", "reports/2024/summary.txt"}},
      {{}, "empty dir/", {"empty dir/"}},
      {{}, "stem", {}},
  };
  for (const auto& c : cases) {
    auto written = write_reports(report, c.formats, c.output);
    ASSERT_TRUE(written) << c.output << ": " << written.error().message();
    EXPECT_EQ(tree(), c.tree) << c.output;
    // The working directory itself stays: it is the process's.
    for (const auto& entry : fs::directory_iterator(dir))
      fs::remove_all(entry.path());
  }
}

TEST_F(ReportOutput, EachFileHoldsItsRendering) {
  const auto report = test::sample_report();
  auto written = write_reports(report, {F::Text, F::Markdown, F::Html, F::Pdf}, "r");
  ASSERT_TRUE(written);
  EXPECT_EQ(slurp("r.txt"), render_text(report));
  EXPECT_EQ(slurp("r.md"), render_markdown(report));
  EXPECT_EQ(slurp("r.html"), render_html(report));
  // rfind with position 0 can only match at the start, so this is a prefix test on the PDF header.
  EXPECT_EQ(slurp("r.pdf").rfind("%PDF-1.5\n", 0), 0u);
  // No temporary file is left behind.
  EXPECT_EQ(tree(), (std::vector<std::string>{"r.html", "r.md", "r.pdf", "r.txt"}));
}

TEST_F(ReportOutput, FailuresNameThePathOverTheSystemError) {
  const auto report = test::sample_report();
  spit("plain", "x");
  struct Case {
    std::vector<F> formats;
    std::string output;
    std::string message;
    std::string cause;
  };
  // "plain" is a regular file: it cannot be created as a directory, nor serve as a parent, and an
  // empty output cannot be written. Each error chain is the path message followed by the system
  // cause.
  const std::vector<Case> cases = {
      {{F::Markdown}, "plain/", "failed to create plain/", "File exists (os error 17)"},
      {{F::Markdown}, "plain/sub/r", "failed to create plain/sub", "Not a directory (os error 20)"},
      {{F::Markdown}, "", "failed to write ", "No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    auto written = write_reports(report, c.formats, c.output);
    ASSERT_FALSE(written) << c.output;
    EXPECT_EQ(written.error().chain(), (std::vector<std::string>{c.message, c.cause})) << c.output;
  }
  EXPECT_EQ(tree(), (std::vector<std::string>{"plain"}));
}

// The second of three formats cannot be written: the call ends with its error and no file of
// the three is put in place.
TEST_F(ReportOutput, TheFirstFailureEndsTheCall) {
  // A non-empty directory stands where the second report goes, so writing r.md fails.
  fs::create_directories("r.md/inside");
  auto written = write_reports(test::sample_report(), {F::Text, F::Markdown, F::Html}, "r");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message(), "failed to write r.md");
  EXPECT_EQ(tree(), (std::vector<std::string>{"r.md/", "r.md/inside/"}));
}

// A write that breaks off part-way (here at the file size limit) leaves the older report whole.
TEST_F(ReportOutput, AFailedWriteLeavesTheOlderReportWhole) {
  for (F format : {F::Html, F::Pdf}) {
    const std::string name = std::string("old.") + std::string(extension(format));
    spit(name, "older report");
    // With SIGXFSZ ignored, exceeding the limit gives the write an error instead of killing the
    // test process.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    // At 512 bytes the write breaks off part-way for both formats.
    small.rlim_cur = 512;
    ::setrlimit(RLIMIT_FSIZE, &small);
    auto written = write_reports(test::sample_report(), {format}, name);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ASSERT_FALSE(written) << name;
    EXPECT_EQ(written.error().chain(), (std::vector<std::string>{"failed to write " + name,
                                                                 "File too large (os error 27)"}));
    EXPECT_EQ(slurp(name), "older report");
    // The tree proves no partial or temporary file was left beside the old report.
    EXPECT_EQ(tree(), (std::vector<std::string>{name}));
    fs::remove(name);
  }
}

// A viewer that records what it was given, one argument a line.
class ReportOpening : public ReportOutput {
protected:
  fs::path bin;
  fs::path log;

  // PATH holds only bin, so only the fake viewers can be found. The browser and display variables
  // are cleared so each test sets what it needs.
  void SetUp() override {
    ReportOutput::SetUp();
    bin = dir / "bin";
    log = dir / "viewer.log";
    fs::create_directory(bin);
    ::setenv("PATH", bin.c_str(), 1);
    ::unsetenv("BROWSER");
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
  }

  void viewer(const std::string& name, int status = 0) {
    // The script appends its own name and each argument, one a line, to the log, then exits with
    // the given status; owner_all makes it executable.
    spit(bin / name, "#!/bin/sh\nprintf '%s\\n' \"" + name + "\" \"$@\" >> '" + log.string() +
                         "'\nexit " + std::to_string(status) + "\n");
    fs::permissions(bin / name, fs::perms::owner_all);
  }

  std::string seen() const { return fs::exists(log) ? slurp(log) : ""; }
};

TEST_F(ReportOpening, OpensTheHtmlFileElseTheFirst) {
  viewer("view");
  ::setenv("BROWSER", (bin / "view").c_str(), 1);
  spit("r.md", "m");
  spit("r.html", "h");
  spit("r.txt", "t");
  const std::string base = "file://" + fs::canonical(dir).string();
  struct Case {
    std::vector<fs::path> paths;
    std::string url;
  };
  const std::vector<Case> cases = {{{"r.md", "r.html"}, base + "/r.html"},
                                   {{"r.md", "r.txt"}, base + "/r.md"},
                                   {{"r.txt"}, base + "/r.txt"}};
  for (const auto& c : cases) {
    fs::remove(log);
    EXPECT_TRUE(open_best_effort(c.paths));
    EXPECT_EQ(seen(), "view\n" + c.url + "\n");
  }
  fs::remove(log);
  // A missing file or an empty list returns false without running any viewer.
  EXPECT_FALSE(open_best_effort({"gone.html"}));
  EXPECT_FALSE(open_best_effort({}));
  EXPECT_EQ(seen(), "");
}

// Blanks, "#", "?", "%" and bytes outside ASCII are percent-encoded, so the address names the file.
TEST_F(ReportOpening, TheAddressIsPercentEncoded) {
  viewer("view");
  ::setenv("BROWSER", "view --new-tab %s", 1);
  const fs::path odd = "a b#c?d%e é";
  spit(odd / "r.html", "h");
  EXPECT_TRUE(open_best_effort({odd / "r.html"}));
  EXPECT_EQ(seen(), "view\n--new-tab\nfile://" + fs::canonical(dir).string() +
                        "/a%20b%23c%3Fd%25e%20%C3%A9/r.html\n");
}

TEST_F(ReportOpening, FallsBackToXdgOpenWithThePath) {
  viewer("failing", 3);
  viewer("xdg-open");
  spit("r.html", "h");
  ::setenv("BROWSER", "failing", 1);
  EXPECT_TRUE(open_best_effort({"r.html"}));
  EXPECT_EQ(seen(), "failing\nfile://" + fs::canonical(dir).string() + "/r.html\nxdg-open\n" +
                        fs::canonical(dir).string() + "/r.html\n");
  // xdg-open failing, or missing, gives false.
  fs::remove(log);
  viewer("xdg-open", 4);
  EXPECT_FALSE(open_best_effort({"r.html"}));
  fs::remove(bin / "xdg-open");
  ::unsetenv("BROWSER");
  EXPECT_FALSE(open_best_effort({"r.html"}));
}

TEST_F(ReportOpening, SystemBrowsersOnlyWithADisplay) {
  viewer("x-www-browser");
  viewer("xdg-open", 1);
  spit("r.html", "h");
  EXPECT_FALSE(open_best_effort({"r.html"}));
  EXPECT_EQ(seen(), "xdg-open\n" + fs::canonical(dir).string() + "/r.html\n");
  fs::remove(log);
  ::setenv("WAYLAND_DISPLAY", "wayland-0", 1);
  EXPECT_TRUE(open_best_effort({"r.html"}));
  EXPECT_EQ(seen(), "x-www-browser\nfile://" + fs::canonical(dir).string() + "/r.html\n");
}

} // namespace
} // namespace bramix::report
