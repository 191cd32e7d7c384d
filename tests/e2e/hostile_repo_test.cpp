// The binary in repositories built to harm it: workflow files that hung the YAML reader, files
// that block or never end, links out of the tree, tables too large to hold, texts with terminal
// control bytes, and look-ups that all fail.

#include "e2e/support.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace bramix::e2e {
namespace {

const std::string ACTIONS = "── GitHub Actions (.github/workflows) ──\n";
const std::string REQUIREMENTS = "── requirements (requirements.txt) ──\n";
const std::string NOTHING = "No supported dependency files detected in the current directory.\n";

void make_fifo(const fs::path& path) {
  fs::create_directories(path.parent_path());
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
}

// Texts that are no valid YAML, one of which once made every command loop and grow without end,
// are read line by line.
TEST(HostileWorkflow, InvalidYamlEndsAndFallsBackToLines) {
  struct Case {
    std::string text;
    std::string listing;
  } cases[] = {
      {",", "  No dependencies found.\n\n"},
      {",\n- uses: actions/checkout@v4\n", "  build-dependencies:\n    actions/checkout  v4\n\n"},
      {std::string(200'000, '[') + "\nuses: a/b@v1\n", "  build-dependencies:\n    a/b  v1\n\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.write(".github/workflows/ci.yml", c.text);
    auto run = run_bramix(dir.path(), {"list", "--only", "actions"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, ACTIONS + c.listing);
    EXPECT_EQ(run.err, "");
  }
}

// A file that is no regular file, or one past the size limit, ends the command with an error that
// names it, instead of blocking in `open` or reading without end.
TEST(HostileWorkflow, PipesAndHugeFilesAreRefusedByName) {
  const std::string path = "./.github/workflows/ci.yml";
  struct Case {
    const char* what;
    std::function<void(const TempDir&)> make;
    std::string cause;
  } cases[] = {
      {"a FIFO", [](const TempDir& d) { make_fifo(d.path() / ".github/workflows/ci.yml"); },
       path + " is not a regular file"},
      {"a link to a FIFO in the tree",
       [](const TempDir& d) {
         make_fifo(d.path() / "pipe");
         fs::create_directories(d.path() / ".github/workflows");
         fs::create_symlink("../../pipe", d.path() / ".github/workflows/ci.yml");
       },
       path + " is not a regular file"},
      {"a file past 64 MiB",
       [](const TempDir& d) {
         d.write(".github/workflows/ci.yml", "");
         fs::resize_file(d.path() / ".github/workflows/ci.yml", (64u << 20) + 1);
       },
       path + " is larger than 64 MiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    c.make(dir);
    for (const char* command : {"list", "check", "update"}) {
      auto run = run_bramix(dir.path(), {command, "--only", "actions"});
      EXPECT_EQ(run.status, 1) << command;
      // The update flow checks every pair before it prints anything.
      EXPECT_EQ(run.out, std::string(command) == "update" ? "" : ACTIONS) << command;
      EXPECT_EQ(run.err, "Error: failed to read " + path + "\n\nCaused by:\n    " + c.cause + "\n")
          << command;
    }
  }
}

// A manifest or workflow file that resolves outside the walked tree is neither read nor
// written; its pair is skipped with a warning naming the link, and other pairs go on.
TEST(HostileLinks, ManifestsLinkedOutOfTheTreeAreSkipped) {
  TempDir outside;
  outside.write("passwd", "root:x:0:0:root:/root:/bin/bash\n");
  outside.write("workflows/ci.yml", "jobs:\n  a:\n    uses: o/r/.github/workflows/x.yml@v1\n");
  const fs::path secret = outside.path() / "passwd";
  struct Case {
    const char* what;
    std::function<void(const TempDir&)> make;
    std::string link;
    // Workflow files are read by the container-image plugin too: both pairs are skipped.
    int pairs = 1;
  } cases[] = {
      {"requirements to an absolute path",
       [&](const TempDir& d) { fs::create_symlink(secret, d.path() / "requirements.txt"); },
       "./requirements.txt"},
      {"a relative link climbing out",
       [&](const TempDir& d) {
         fs::create_directories(d.path() / "web");
         fs::create_symlink(fs::relative(secret, d.path() / "web"),
                            d.path() / "web/requirements.txt");
       },
       "./web/requirements.txt"},
      {"a workflow file",
       [&](const TempDir& d) {
         fs::create_directories(d.path() / ".github/workflows");
         fs::create_symlink(outside.path() / "workflows/ci.yml",
                            d.path() / ".github/workflows/ci.yml");
       },
       "./.github/workflows/ci.yml", 2},
      {"the workflows directory",
       [&](const TempDir& d) {
         fs::create_directories(d.path() / ".github");
         fs::create_symlink(outside.path() / "workflows", d.path() / ".github/workflows");
       },
       "./.github/workflows/ci.yml", 2},
      {"a Dockerfile",
       [&](const TempDir& d) { fs::create_symlink(secret, d.path() / "Dockerfile"); },
       "./Dockerfile"},
      {"a dangling link a write would follow",
       [&](const TempDir& d) {
         fs::create_symlink(outside.path() / "none.txt", d.path() / "requirements.txt");
       },
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    c.make(dir);
    std::string warning;
    for (int n = 0; n < (c.link.empty() ? 0 : c.pairs); ++n)
      warning += "  warning: skipped " + c.link + ": it links outside the working directory\n";
    for (const char* command : {"list", "check", "update"}) {
      auto run = run_bramix(dir.path(), {command, "--only", "requirements,actions,docker"});
      EXPECT_EQ(run.status, 0) << command << run.err;
      EXPECT_EQ(run.out, NOTHING) << command;
      EXPECT_EQ(run.err, warning) << command;
    }
    // A pair beside it goes on.
    dir.write("package.json", R"({"dependencies": {"a": "1"}})");
    auto npm = run_bramix(dir.path(), {"list", "--only", "npm,requirements,actions,docker"});
    EXPECT_EQ(npm.status, 0);
    EXPECT_EQ(npm.out, "── npm (package.json) ──\n  dependencies:\n    a  1\n\n");
    EXPECT_EQ(npm.err, warning);
  }
  EXPECT_FALSE(fs::exists(outside.path() / "none.txt"));
  EXPECT_EQ(read_file(secret), "root:x:0:0:root:/root:/bin/bash\n");
}

TEST(HostileLinks, LinksInsideTheTreeKeepWorking) {
  TempDir dir;
  dir.write("deps/reqs.txt", "flask==2.0\n");
  fs::create_symlink("deps/reqs.txt", dir.path() / "requirements.txt");
  auto run = run_bramix(dir.path(), {"list"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, REQUIREMENTS + "  dependencies:\n    flask  ==2.0\n\n");
  EXPECT_EQ(run.err, "");
}

// Every row is padded to a 100,000-byte name, and the listing still comes out whole.
TEST(HostileTable, HugeNamePadsEveryRow) {
  TempDir dir;
  const std::string name(100'000, 'a');
  dir.write("requirements.txt", name + "==1\nb==2\nc\n");
  const std::string pad(100'000 - 1, ' ');
  auto run = run_bramix(dir.path(), {"list"});
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(run.out == REQUIREMENTS + "  dependencies:\n    " + name + "  ==1\n    b" + pad +
                             "  ==2\n    c" + pad + "  *\n\n")
      << run.out.size();
}

// A failed look-up is no success: with every look-up failed no "✓" line is printed at all.
TEST(FailedLookups, AreNotCountedAsUpToDate) {
  TempDir scripts;
  scripts.write("script.json", R"({"routes": {
    "/pypi/flask/json": {"json": {"info": {"version": "3.0.3"}}},
    "/pypi/Django/json": {"json": {"info": {"version": "5.1"}}},
    "/pypi/broken/json": {"json": {"info": {"version": null}}}}})");
  FakeServer server(scripts.path() / "script.json");
  const std::string warning = "  warning: failed to check broken: failed to parse JSON response\n";
  struct Case {
    std::string manifest;
    std::string command;
    std::string out;
  } cases[] = {
      {"broken\n", "check", "  ⚠ Checked 0/1 dependencies successfully (1 failed lookups).\n\n"},
      {"Django\nbroken\n", "check",
       "  ✓ 1 dependencies are up to date.\n"
       "  ⚠ Checked 1/2 dependencies successfully (1 failed lookups).\n\n"},
      {"flask==2.0\nbroken\n", "check",
       "  1 updates available (0 up to date):\n\n  dependencies:\n    flask  ==2.0  →  3.0.3\n\n"
       "  ⚠ Checked 1/2 dependencies successfully (1 failed lookups).\n\n"},
      {"broken\n", "update", "  ⚠ Checked 0/1 dependencies successfully (1 failed lookups).\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.manifest + c.command);
    TempDir dir;
    dir.write("requirements.txt", c.manifest);
    auto run = run_bramix(dir.path(), {c.command}, {{"BRAMIX_PYPI_URL", server.url()}});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, REQUIREMENTS + c.out);
    EXPECT_EQ(run.err, warning);
    EXPECT_EQ(dir.read("requirements.txt"), c.manifest);
  }
}

// Control bytes from a manifest, a directory name, a server's answer or a file name reach a
// terminal escaped; our own styles stay. Through a pipe every byte is passed on as it came.
TEST(HostileTexts, ControlBytesAreEscapedOnATerminalOnly) {
  TempDir scripts;
  scripts.write("script.json", R"({"routes": {
    "/a": {"status": 404, "body": "\u001b]0;owned\u0007gone"}}})");
  FakeServer server(scripts.path() / "script.json");
  TempDir dir;
  dir.write("web\x1b[31m/package.json",
            R"({"dependencies": {"evil\u001b]0;owned\u0007": "1\u001b[2J"}})");
  dir.write("package.json", R"({"dependencies": {"a": "1"}})");
  TempDir plain;
  plain.write("package.json", R"({"dependencies": {"a": "1"}})");
  make_fifo(dir.path() / ".github/workflows/ci\x1b[2J.yml");
  const std::string fifo = "./.github/workflows/ci\x1b[2J.yml";
  const std::string escaped_fifo = "./.github/workflows/ci\\x1b[2J.yml";
  struct Case {
    std::vector<std::string> args;
    bool terminal;
    std::string out;
    const TempDir* cwd = nullptr;
  } cases[] = {
      {{"list", "--only", "npm"},
       true,
       "\x1b[1m── npm (package.json) ──\x1b[0m\n"
       "  \x1b[2mdependencies\x1b[0m:\n    a  1\n\n"
       "\x1b[1m── npm (package.json) [web\\x1b[31m] ──\x1b[0m\n"
       "  \x1b[2mdependencies\x1b[0m:\n    evil\\x1b]0;owned\\x07  1\\x1b[2J\n\n"},
      {{"list", "--only", "npm"},
       false,
       "── npm (package.json) ──\n  dependencies:\n    a  1\n\n"
       "── npm (package.json) [web\x1b[31m] ──\n"
       "  dependencies:\n    evil\x1b]0;owned\x07  1\x1b[2J\n\n"},
      {{"check", "--only", "npm"},
       true,
       "── npm (package.json) ──\n"
       "  warning: failed to check a: request failed with status 404 Not Found: "
       "\\x1b]0;owned\\x07gone\n"
       "  ⚠ Checked 0/1 dependencies successfully (1 failed lookups).\n\n",
       &plain},
      {{"list", "--only", "actions"},
       true,
       "\x1b[1m── GitHub Actions (.github/workflows) ──\x1b[0m\nError: failed to read " +
           escaped_fifo + "\n\nCaused by:\n    " + escaped_fifo + " is not a regular file\n"},
      {{"list", "--only", "actions"},
       false,
       "── GitHub Actions (.github/workflows) ──\nError: failed to read " + fifo +
           "\n\nCaused by:\n    " + fifo + " is not a regular file\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front() + " " + c.args.back() + (c.terminal ? " on a terminal" : ""));
    EnvMap env = {{"BRAMIX_NPM_REGISTRY_URL", server.url()}};
    if (c.args.front() == "check")
      env["NO_COLOR"] = "1";
    RunResult run;
    if (c.terminal) {
      run = run_bramix_on_terminal((c.cwd ? *c.cwd : dir).path(), c.args, env);
    } else {
      run = run_bramix((c.cwd ? *c.cwd : dir).path(), c.args, env);
      run.out += run.err;
    }
    EXPECT_EQ(run.out, c.out);
  }
}

// A server's text quoted in a warning cannot draw a line of its own on a terminal: its line
// breaks are shown as "\r" and "\n". Through a pipe it is passed on as it came.
TEST(HostileTexts, ServerTextInAWarningStaysOnItsLineOnATerminal) {
  TempDir scripts;
  scripts.write("script.json", R"({"routes": {
    "/a": {"status": 404, "body": "gone\r\n  \u2713 a is up to date\n"}}})");
  FakeServer server(scripts.path() / "script.json");
  TempDir dir;
  dir.write("package.json", R"({"dependencies": {"a": "1"}})");
  const EnvMap env = {{"BRAMIX_NPM_REGISTRY_URL", server.url()}, {"NO_COLOR", "1"}};
  const std::string warning = "  warning: failed to check a: request failed with status 404 Not "
                              "Found: gone";
  auto terminal = run_bramix_on_terminal(dir.path(), {"check"}, env);
  EXPECT_NE(terminal.out.find(warning + "\\r\\n  ✓ a is up to date\\n\n"), std::string::npos)
      << terminal.out;
  auto piped = run_bramix(dir.path(), {"check"}, env);
  EXPECT_EQ(piped.err, warning + "\r\n  ✓ a is up to date\n\n");
}

} // namespace
} // namespace bramix::e2e
