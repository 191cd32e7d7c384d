/*
 * Checks plugin_matches_only against a temporary project tree that holds npm, Cargo, pyproject and
 * workflow manifests but no requirements file. Each case pairs a plugin with an optional list of
 * names. Together the cases show four rules. Detection must succeed before any name is compared.
 * An absent list keeps every detected plugin, and an empty list keeps none. Names match a plugin's
 * name or aliases with ASCII case ignored, but with no trimming and no prefix match.
 */
#include "main/discovery.hpp"
#include "plugins/cargo/cargo.hpp"
#include "plugins/github_actions/github_actions.hpp"
#include "plugins/npm/npm.hpp"
#include "plugins/pyproject/pyproject.hpp"
#include "plugins/requirements/requirements.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <unistd.h>

namespace bramix {
namespace {

using Names = std::optional<std::vector<std::string>>;

TEST(PluginMatchesOnly, DetectFirstThenNamesIgnoringAsciiCaseAndAliases) {
  // The process id in the directory name keeps separate runs of the test binary from sharing one
  // tree.
  const fs::path dir = fs::temp_directory_path() / ("bramix-only-" + std::to_string(getpid()));
  fs::create_directories(dir / ".github/workflows");
  std::ofstream(dir / "package.json") << "{}";
  std::ofstream(dir / "Cargo.toml") << "[package]\n";
  std::ofstream(dir / "pyproject.toml") << "[project]\ndependencies = []\n";
  std::ofstream(dir / ".github/workflows/ci.yml") << "jobs: {}\n";

  const plugins::NpmPlugin npm(http::Client{});
  const plugins::CargoPlugin cargo(http::Client{});
  const plugins::GithubActionsPlugin actions(http::Client{});
  const plugins::PyprojectPlugin pyproject(http::Client{});
  const plugins::RequirementsPlugin requirements(http::Client{}); // no requirements.txt here
  struct Case {
    const Plugin* plugin;
    Names only;
    bool kept;
  } cases[] = {
      {&npm, std::nullopt, true},
      {&requirements, std::nullopt, false},
      {&requirements, Names{{"requirements"}}, false},
      {&npm, Names{std::vector<std::string>{}}, false},
      {&npm, Names{{"npm"}}, true},
      {&npm, Names{{"Npm"}}, true},
      {&npm, Names{{"pnpm"}}, true},
      {&npm, Names{{"YARN"}}, true},
      {&npm, Names{{"foo", "yarn"}}, true},
      {&npm, Names{{"", "npm"}}, true},
      {&npm, Names{{" npm"}}, false},
      {&npm, Names{{"npm "}}, false},
      {&npm, Names{{"np"}}, false},
      {&npm, Names{{"actions"}}, false},
      {&cargo, Names{{"cargo"}}, true},
      {&cargo, Names{{"CARGO"}}, true},
      {&cargo, Names{{"pnpm"}}, false},
      {&actions, Names{{"actions"}}, true},
      {&actions, Names{{"Actions"}}, true},
      {&actions, Names{{"GitHub-Actions"}}, true},
      {&actions, Names{{"github_actions"}}, false},
      {&actions, Names{{"github"}}, false},
      {&pyproject, Names{{"PyProject"}}, true},
      {&pyproject, Names{{"pypi"}}, false},
      {&pyproject, Names{{"PYPROJECT"}}, true},
  };
  for (const auto& c : cases) {
    // The label keeps an absent list distinct from an empty one ("<absent>" against ""). Each
    // entry is bracketed, so a leading or trailing space stays visible in a failure message.
    std::string only = "<absent>";
    if (c.only) {
      only.clear();
      for (const auto& entry : *c.only)
        only += "[" + entry + "]";
    }
    EXPECT_EQ(plugin_matches_only(*c.plugin, dir, c.only), c.kept)
        << c.plugin->name() << " with " << only;
  }
  // Only non-fatal EXPECT checks come before this, so a failing case still reaches the cleanup.
  fs::remove_all(dir);
}

} // namespace
} // namespace bramix
