// What the real binary prints for the check and list flows: the colour rule and the progress
// bars with standard output and standard error piped or on a terminal, and the check flow's
// filtering and counts against a fake package index.

#include "e2e/support.hpp"
#include "unit/term/pty.hpp"

#include <gtest/gtest.h>

namespace bramix::e2e {
namespace {

const char* MANIFEST = R"({"dependencies": {"a": "1"}, "devDependencies": {"bb": "^2"}})";

const char* PLAIN_LISTING = "── npm (package.json) ──\n"
                            "  dependencies:\n"
                            "    a   1\n"
                            "  dev-dependencies:\n"
                            "    bb  ^2\n"
                            "\n";

const char* STYLED_LISTING = "\x1b[1m── npm (package.json) ──\x1b[0m\n"
                             "  \x1b[2mdependencies\x1b[0m:\n"
                             "    a   1\n"
                             "  \x1b[2mdev-dependencies\x1b[0m:\n"
                             "    bb  ^2\n"
                             "\n";

std::string describe(const EnvMap& env) {
  std::string text;
  for (const auto& [name, value] : env)
    text += name + "=" + value + " ";
  return text;
}

// The variables that decide colour and bars, cleared so that each case sets only its own.
const std::vector<std::string> COLOUR_VARIABLES = {"CLICOLOR_FORCE", "NO_COLOR", "CLICOLOR",
                                                   "TERM"};

TEST(ColourRule, PipedStandardOutput) {
  TempDir dir;
  dir.write("package.json", MANIFEST);
  struct Case {
    EnvMap env;
    bool styled;
  } cases[] = {
      {{}, false},
      {{{"CLICOLOR", "1"}}, false},
      {{{"TERM", "xterm-256color"}}, false},
      {{{"CLICOLOR_FORCE", "0"}}, false},
      {{{"NO_COLOR", "1"}}, false},
      {{{"CLICOLOR_FORCE", "1"}}, true},
      {{{"CLICOLOR_FORCE", "yes"}, {"CLICOLOR", "0"}}, true},
      {{{"CLICOLOR_FORCE", ""}}, true},
      {{{"CLICOLOR_FORCE", "1"}, {"NO_COLOR", "1"}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(describe(c.env));
    auto run = run_bramix(dir.path(), {"list"}, c.env);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, c.styled ? STYLED_LISTING : PLAIN_LISTING);
    EXPECT_EQ(run.err, "");
  }
}

// Runs the binary with every standard stream on a fresh terminal; gives its status and what it
// wrote, with the terminal's "\r\n" turned back into "\n".
std::pair<int, std::string> run_on_terminal(const fs::path& cwd,
                                            const std::vector<std::string>& args,
                                            const std::vector<std::string>& env) {
  TempDir home;
  test::PtyOptions options;
  options.cwd = cwd.string();
  options.unset_env = COLOUR_VARIABLES;
  options.unset_env.push_back("GITHUB_TOKEN");
  options.set_env = {"HOME=" + home.path().string(),
                     "XDG_CONFIG_HOME=" + (home.path() / ".config").string(), "no_proxy=127.0.0.1",
                     "NO_PROXY=127.0.0.1"};
  for (const char* service :
       {"BRAMIX_NPM_REGISTRY_URL", "BRAMIX_CRATES_API_URL", "BRAMIX_PYPI_URL",
        "BRAMIX_DOCKER_HUB_URL", "BRAMIX_GITHUB_API_URL", "BRAMIX_GIT_HOST_URL"})
    options.set_env.push_back(std::string(service) + "=http://127.0.0.1:9");
  options.set_env.insert(options.set_env.end(), env.begin(), env.end());
  std::vector<std::string> argv = {BRAMIX_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  auto child = test::PtyChild::exec(argv, options);
  int status = child.wait();
  std::string out;
  const std::string& raw = child.output();
  for (std::size_t i = 0; i < raw.size(); ++i)
    if (!(raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n'))
      out += raw[i];
  return {status, out};
}

// `text` without its SGR sequences (ESC "[" ... "m"); other control sequences stay.
std::string without_styles(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
      std::size_t end = text.find_first_not_of("0123456789;", i + 2);
      if (end != std::string::npos && text[end] == 'm') {
        i = end;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

TEST(ColourRule, TerminalStandardOutput) {
  TempDir dir;
  dir.write("package.json", MANIFEST);
  struct Case {
    std::vector<std::string> env;
    bool styled;
  } cases[] = {
      {{}, true},
      {{"CLICOLOR=1"}, true},
      {{"CLICOLOR="}, true},
      {{"CLICOLOR_FORCE=0"}, true},
      {{"CLICOLOR=0"}, false},
      {{"NO_COLOR=1"}, false},
      {{"NO_COLOR="}, false},
      {{"CLICOLOR_FORCE=0", "NO_COLOR=1"}, false},
      {{"CLICOLOR_FORCE=1", "CLICOLOR=0"}, true},
  };
  for (const auto& c : cases) {
    std::string trace;
    for (const auto& e : c.env)
      trace += e + " ";
    SCOPED_TRACE(trace);
    auto [status, out] = run_on_terminal(dir.path(), {"list"}, c.env);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out, c.styled ? STYLED_LISTING : PLAIN_LISTING);
  }
}

// A requirements file whose look-ups give one upgrade, one up-to-date entry and one failure,
// answered one after another so that the rows come in manifest order. The last two answers wait
// longer than a bar's redraw interval, so a drawn bar shows progress and is drawn again after
// the warning before it is cleared.
class CheckAgainstFakeIndex : public ::testing::Test {
protected:
  void SetUp() override {
    dir_.write("requirements.txt", "flask==2.0\nDjango\nbroken>=1\n");
    scripts_.write("script.json", R"({"routes": {
      "/pypi/flask/json": {"json": {"info": {"version": "3.0.3"}}},
      "/pypi/Django/json": {"json": {"info": {"version": "5.1"}}, "delay_ms": 80},
      "/pypi/broken/json": {"json": {"info": {"version": null}}, "delay_ms": 80}}})");
    server_.emplace(scripts_.path() / "script.json");
  }

  TempDir dir_;
  TempDir scripts_;
  std::optional<FakeServer> server_;
};

TEST_F(CheckAgainstFakeIndex, ForcedColourStylesTheWholeTableAndBarsStayOffAPipe) {
  // A terminal type that takes colour: only standard error being a pipe keeps the bar away.
  auto run = run_bramix(dir_.path(), {"check"},
                        {{"CLICOLOR_FORCE", "1"},
                         {"TERM", "xterm-256color"},
                         {"BRAMIX_PYPI_URL", server_->url()},
                         {"BRAMIX_PYPI_CONCURRENCY", "1"}});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out,
            "\x1b[1m── requirements (requirements.txt) ──\x1b[0m\n"
            "  \x1b[33m1\x1b[0m updates available (1 up to date):\n"
            "\n"
            "  \x1b[2mdependencies\x1b[0m:\n"
            "    \x1b[1mflask\x1b[0m  \x1b[31m==2.0\x1b[0m  →  \x1b[32m3.0.3\x1b[0m\n"
            "\n"
            "  \x1b[33m⚠\x1b[0m Checked 2/3 dependencies successfully (1 failed lookups).\n"
            "\n");
  EXPECT_EQ(run.err, "  warning: failed to check broken: failed to parse JSON response\n");
}

TEST_F(CheckAgainstFakeIndex, FilterKeepsTheCountsOfTheWholeList) {
  dir_.write("web/requirements.txt", "Django\n");
  const std::string header = "── requirements (requirements.txt) ──\n";
  const std::string web = "── requirements (requirements.txt) [web] ──\n";
  const std::string checked = "  ⚠ Checked 2/3 dependencies successfully (1 failed lookups).\n\n";
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"check"},
       header +
           "  1 updates available (1 up to date):\n\n  dependencies:\n"
           "    flask  ==2.0  →  3.0.3\n\n" +
           checked + web + "  ✓ 1 dependencies are up to date.\n"},
      {{"check", "--filter", "fla,Dj"},
       header +
           "  1 updates available (1 up to date):\n\n  dependencies:\n"
           "    flask  ==2.0  →  3.0.3\n\n" +
           checked + web + "  ✓ 1 dependencies are up to date.\n"},
      {{"-f", "Django", "check", "-f", "broken"},
       header + "  ✓ 1 dependencies are up to date.\n" + checked + web +
           "  ✓ 1 dependencies are up to date.\n"},
      {{"--filter", "django"},
       header + "  No dependencies found.\n" + checked + web + "  No dependencies found.\n"},
  };
  for (const auto& c : cases) {
    std::string trace;
    for (const auto& a : c.args)
      trace += "[" + a + "]";
    SCOPED_TRACE(trace);
    auto run = run_bramix(dir_.path(), c.args,
                          {{"BRAMIX_PYPI_URL", server_->url()}, {"BRAMIX_PYPI_CONCURRENCY", "1"}});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "  warning: failed to check broken: failed to parse JSON response\n");
  }
}

// The 30 cells of a bar: `done` finished cells, `head` head cells, the rest not yet reached.
std::string cells(std::size_t done, std::size_t head) {
  std::string out;
  for (std::size_t i = 0; i < 30; ++i)
    out += i < done ? "━" : i < done + head ? "╸" : "─";
  return out;
}

TEST_F(CheckAgainstFakeIndex, BarIsDrawnOnlyOnATerminalThatTakesColour) {
  const std::string url = "BRAMIX_PYPI_URL=" + server_->url();
  const std::string warning = "  warning: failed to check broken: failed to parse JSON response\n";
  struct Case {
    std::vector<std::string> env;
    bool drawn;
    bool bar_coloured;
  } cases[] = {
      {{"TERM=xterm-256color"}, true, true},
      {{"TERM=xterm-256color", "CLICOLOR=0"}, true, false},
      {{"TERM=xterm-256color", "CLICOLOR=0", "CLICOLOR_FORCE=1"}, true, true},
      {{"TERM=xterm-256color", "NO_COLOR=1"}, false, false},
      {{"TERM=xterm-256color", "NO_COLOR="}, false, false},
      {{"TERM=dumb"}, false, false},
      {{}, false, false},
  };
  const std::string header = "── requirements (requirements.txt) ──\n";
  const std::string rest = "  1 updates available (1 up to date):\n"
                           "\n"
                           "  dependencies:\n"
                           "    flask  ==2.0  →  3.0.3\n"
                           "\n"
                           "  ⚠ Checked 2/3 dependencies successfully (1 failed lookups).\n"
                           "\n";
  for (auto c : cases) {
    std::string trace;
    for (const auto& e : c.env)
      trace += e + " ";
    SCOPED_TRACE(trace);
    c.env.push_back(url);
    c.env.push_back("BRAMIX_PYPI_CONCURRENCY=1");
    auto [status, raw] = run_on_terminal(dir_.path(), {"check"}, c.env);
    EXPECT_EQ(status, 0) << raw;
    // Standard output is the same terminal; its styles are not what this case is about.
    const std::string out = without_styles(raw);
    if (!c.drawn) {
      EXPECT_EQ(out, header + warning + rest);
      continue;
    }
    // Drawn at once with nothing finished, again as look-ups finish, then erased for good.
    EXPECT_NE(out.find(header + "\r  " + cells(0, 0) + " 0/3 checked\x1b[K"), std::string::npos)
        << out;
    EXPECT_NE(out.find("\r  " + cells(20, 1) + " 2/3 checked\x1b[K"), std::string::npos) << out;
    EXPECT_NE(out.find(warning), std::string::npos) << out;
    const std::size_t cleared = out.rfind("\r\x1b[2K");
    ASSERT_NE(cleared, std::string::npos) << out;
    EXPECT_EQ(out.substr(cleared + 5), rest);
    // Cyan belongs to the bar alone.
    EXPECT_EQ(raw.find("\x1b[36m") != std::string::npos, c.bar_coloured) << raw;
  }
}

} // namespace
} // namespace bramix::e2e
