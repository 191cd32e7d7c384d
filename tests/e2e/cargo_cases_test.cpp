// Fixture cases of the plugins run through the real binary.
//
// A case is a directory under tests/e2e/fixtures/<plugin>/<case>/ holding:
//   args            the command line, one argument per line
//   env             optional KEY=VALUE lines; "{fake}" stands for the fake server's address
//   script.json     optional fake server script (started only when present)
//   tree/           the input tree, copied into a fresh temporary directory
//   expected/stdout, expected/stderr, expected/status (absent: empty, empty, 0)
//   expected/tree/  the files that must differ from the input afterwards; every other file of
//                   the input must stay byte for byte, and no file may appear or vanish.
//   then            optional second command line, run afterwards on the same tree and server
//   expected/then-stdout, expected/then-stderr  its output (absent: empty); it must exit 0
//   requests.txt    optional: the targets the fake server must have been asked for over the whole
//                   case, one a line, each as often as it was asked (an empty file: none at all)
// BRAMIX_BLESS=1 writes the actual stdout, stderr and status (and the second command's output)
// instead of comparing them.
#include "e2e/support.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <unistd.h>

namespace bramix::e2e {

namespace {

std::string read_or_empty(const fs::path& path) {
  return fs::exists(path) ? read_file(path) : std::string();
}

std::vector<std::string> lines_of(const fs::path& path) {
  std::vector<std::string> lines;
  std::istringstream in(read_or_empty(path));
  for (std::string line; std::getline(in, line);)
    if (!line.empty())
      lines.push_back(line);
  return lines;
}

std::set<fs::path> files_under(const fs::path& root) {
  std::set<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file())
      files.insert(fs::relative(entry.path(), root));
  return files;
}

void write(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

} // namespace

// Runs one fixture case; shared by the plugins' case lists.
void run_fixture_case(const std::string& plugin, const std::string& name) {
  auto dir = fs::path(BRAMIX_SOURCE_DIR) / "tests/e2e/fixtures" / plugin / name;
  ASSERT_TRUE(fs::is_directory(dir / "tree")) << dir;
  TempDir tmp;
  fs::copy(dir / "tree", tmp.path(), fs::copy_options::recursive);

  TempDir logs;
  const auto log = logs.path() / "requests.jsonl";
  const bool logged = fs::exists(dir / "requests.txt");
  std::optional<FakeServer> server;
  if (fs::exists(dir / "script.json"))
    server.emplace(dir / "script.json", logged ? log : fs::path());
  EnvMap env;
  for (auto line : lines_of(dir / "env")) {
    auto eq = line.find('=');
    auto value = line.substr(eq + 1);
    if (value == "{fake}" && server)
      value = server->url();
    env[line.substr(0, eq)] = value;
  }

  auto result = run_bramix(tmp.path(), lines_of(dir / "args"), env);

  auto expected = dir / "expected";
  if (const char* bless = std::getenv("BRAMIX_BLESS"); bless && std::string(bless) == "1") {
    fs::create_directories(expected);
    write(expected / "stdout", result.out);
    write(expected / "stderr", result.err);
    write(expected / "status", std::to_string(result.status) + "\n");
  } else {
    EXPECT_EQ(result.out, read_or_empty(expected / "stdout"));
    EXPECT_EQ(result.err, read_or_empty(expected / "stderr"));
    auto status = lines_of(expected / "status");
    EXPECT_EQ(result.status, status.empty() ? 0 : std::stoi(status[0]));
  }

  if (fs::exists(dir / "then")) {
    auto second = run_bramix(tmp.path(), lines_of(dir / "then"), env);
    if (const char* bless = std::getenv("BRAMIX_BLESS"); bless && std::string(bless) == "1") {
      write(expected / "then-stdout", second.out);
      write(expected / "then-stderr", second.err);
    } else {
      EXPECT_EQ(second.out, read_or_empty(expected / "then-stdout")) << "second command";
      EXPECT_EQ(second.err, read_or_empty(expected / "then-stderr")) << "second command";
    }
    EXPECT_EQ(second.status, 0) << "second command";
  }

  if (logged) {
    auto asked = fs::exists(log) ? logged_targets(log) : std::multiset<std::string>();
    auto want = lines_of(dir / "requests.txt");
    EXPECT_EQ(asked, std::multiset<std::string>(want.begin(), want.end())) << "requests";
  }

  auto inputs = files_under(dir / "tree");
  EXPECT_EQ(files_under(tmp.path()), inputs) << "files appeared or vanished";
  for (const auto& file : inputs) {
    auto want = expected / "tree" / file;
    if (!fs::exists(want))
      want = dir / "tree" / file;
    EXPECT_EQ(read_or_empty(tmp.path() / file), read_file(want)) << file;
  }
}

namespace {

class CargoCases : public testing::TestWithParam<const char*> {};

TEST_P(CargoCases, Run) {
  run_fixture_case("cargo", GetParam());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, CargoCases,
                         testing::Values("list", "check", "unparsable", "directory", "update",
                                         "update-broken", "sources", "renamed", "pins",
                                         "registries", "patched", "patched-root"));

bool on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');)
    if (!dir.empty() && access((fs::path(dir) / program).c_str(), X_OK) == 0)
      return true;
  return false;
}

// Workspaces whose crates come from paths in the tree still resolve after `update --all`, though
// the registry offers far newer crates under the same names: "workspace" names its path crates
// with their versions, "patched-workspace" has members ask for registry versions that the root's
// [patch.crates-io] points at the members themselves. Offline, so those crates depend on nothing
// else; both must resolve before the update too, or the test would prove nothing.
class CargoWorkspace : public testing::TestWithParam<const char*> {};

TEST_P(CargoWorkspace, StillResolvesAfterUpdate) {
  if (!on_path("cargo"))
    GTEST_SKIP() << "cargo is not installed";
  const auto fixture = fs::path(BRAMIX_SOURCE_DIR) / "tests/e2e/fixtures/cargo" / GetParam();
  TempDir tree;
  fs::copy(fixture / "tree", tree.path(), fs::copy_options::recursive);
  const auto metadata =
      std::vector<std::string>{"cargo", "metadata", "--offline", "--format-version", "1"};
  run_checked(metadata, tree.path());
  fs::remove(tree.path() / "Cargo.lock");
  TempDir logs;
  FakeServer registry(fixture / "script.json", logs.path() / "requests.jsonl");

  auto update =
      run_bramix(tree.path(), {"update", "--all"}, {{"BRAMIX_CRATES_API_URL", registry.url()}});
  EXPECT_EQ(update.status, 0) << update.err;
  EXPECT_EQ(update.err, "");
  EXPECT_EQ(read_file(logs.path() / "requests.jsonl"), "") << "no look-up for a path crate";
  for (const auto& entry : fs::recursive_directory_iterator(fixture / "tree")) {
    if (entry.path().filename() != "Cargo.toml")
      continue;
    auto manifest = fs::relative(entry.path(), fixture / "tree");
    EXPECT_EQ(tree.read(manifest), read_file(entry.path())) << manifest;
  }
  run_checked(metadata, tree.path());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, CargoWorkspace,
                         testing::Values("workspace", "patched-workspace"));

} // namespace

} // namespace bramix::e2e
