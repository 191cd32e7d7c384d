// Hostile remote services and trees through the binary: newest versions, tags and refs that would
// add lines, options or quotes to a manifest are refused as failed look-ups, and a scanned tree's
// own git configuration never reaches `git ls-remote`.

#include "e2e/support.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <string>

namespace bramix::e2e {
namespace {

using Files = std::map<std::string, std::string>;
using nlohmann::json;

// Every ecosystem is held to one look-up at a time. Each case then compares standard error with
// one exact string, so its warnings have to come out in a steady order.
const EnvMap ONE_AT_A_TIME = {{"BRAMIX_NPM_CONCURRENCY", "1"},
                              {"BRAMIX_CARGO_CONCURRENCY", "1"},
                              {"BRAMIX_PYPI_CONCURRENCY", "1"},
                              {"BRAMIX_DOCKER_CONCURRENCY", "1"},
                              {"BRAMIX_GITHUB_ACTIONS_CONCURRENCY", "1"}};

// One fake server playing every registry; every service address points at it.
struct Services {
  // Declared before `server` so that the directory holding the script is destroyed after the
  // server that reads it.
  TempDir scripts;
  std::unique_ptr<FakeServer> server;

  explicit Services(const json& routes) {
    scripts.write("script.json", json{{"routes", routes}}.dump());
    // No request log is passed: these tests judge a run by its output and the tree's files, not by
    // what was sent.
    server = std::make_unique<FakeServer>(scripts.path() / "script.json");
  }
  EnvMap env() const {
    // Starts from ONE_AT_A_TIME, so every run built from this map gets the serial limits along
    // with the addresses.
    EnvMap env = ONE_AT_A_TIME;
    // All five services point at the one server, and its routes tell them apart by path alone.
    for (const char* name : {"BRAMIX_NPM_REGISTRY_URL", "BRAMIX_CRATES_API_URL", "BRAMIX_PYPI_URL",
                             "BRAMIX_DOCKER_HUB_URL", "BRAMIX_GITHUB_API_URL"})
      env[name] = server->url();
    return env;
  }
};

// One parameter of HostileAnswer. `only` holds extra arguments for both runs, `before` holds the
// files written into the tree, `routes` holds the server's answers, and `after` holds the files
// expected once `update --all` has run.
struct HostileCase {
  std::string label;
  std::vector<std::string> only;
  Files before;
  json routes;
  std::string warnings; // what one check writes to standard error
  Files after;
};

// `detail` begins with the kind of value ("version", "tag" or "ref"), so one helper serves every
// ecosystem. For example, refused("evil", "tag 'x' is not a valid image tag") gives "  warning:
// failed to check evil: refused the registry's answer: newest tag 'x' is not a valid image tag\n".
std::string refused(std::string_view name, std::string_view detail) {
  return "  warning: failed to check " + std::string(name) +
         ": refused the registry's answer: newest " + std::string(detail) + "\n";
}

// GitHub's latest-release answer, reduced to the one field the cases vary.
json release(std::string_view tag) {
  return {{"json", {{"tag_name", tag}}}};
}

std::vector<HostileCase> hostile_cases() {
  // The tag starts at one character and each step adds two, so it stops at 131. It holds only
  // digits and dots, so its length alone sets it apart from the accepted "2.0".
  std::string long_tag = "9";
  while (long_tag.size() < 130)
    long_tag += ".9";
  // Each case pairs an "evil" entry with a "good" one. The update must then change exactly one
  // entry, which the test checks as "Updated 1 dependencies.".
  return {
      {"npm",
       {},
       {{"package.json", R"({"dependencies":{"evil":"^1.0.0","good":"^1.0.0"}})"}},
       {{"/evil", {{"json", {{"dist-tags", {{"latest", "file:../../evil"}}}}}}},
        {"/good", {{"json", {{"dist-tags", {{"latest", "2.0.0"}}}}}}}},
       refused("evil", "version 'file:../../evil' is not a valid npm version"),
       {{"package.json", "{\n  \"dependencies\": {\n    \"evil\": \"^1.0.0\",\n    \"good\": "
                         "\"^2.0.0\"\n  }\n}\n"}}},
      {"cargo",
       {},
       {{"Cargo.toml", "[dependencies]\nevil = \"1.0\"\ngood = \"1.0\"\n"}},
       {{"/api/v1/crates/evil",
         {{"json", {{"crate", {{"max_stable_version", "2.0.0\"\n[patch.crates-io]\n"}}}}}}},
        {"/api/v1/crates/good", {{"json", {{"crate", {{"max_stable_version", "2.0.0"}}}}}}}},
       refused("evil", R"(version '2.0.0"\n[patch.crates-io]\n' is not a valid Cargo version)"),
       {{"Cargo.toml", "[dependencies]\nevil = \"1.0\"\ngood = \"2.0.0\"\n"}}},
      {"requirements",
       {},
       {{"requirements.txt", "evil>=1.0\ngood==1.0\n"}},
       {{"/pypi/evil/json",
         {{"json", {{"info", {{"version", "99.0.0\n--extra-index-url http://127.0.0.1:9/"}}}}}}},
        {"/pypi/good/json", {{"json", {{"info", {{"version", "2.0.0"}}}}}}}},
       refused("evil", "version '99.0.0\\n--extra-index-url http://127.0.0.1:9/' is not a valid "
                       "PEP 440 version"),
       {{"requirements.txt", "evil>=1.0\ngood==2.0.0\n"}}},
      {"pyproject",
       {},
       {{"pyproject.toml", "[project]\ndependencies = [\"evil>=1.0\", \"good==1.0\"]\n"}},
       {{"/pypi/evil/json", {{"json", {{"info", {{"version", "2.0; os_name == 'x'"}}}}}}},
        {"/pypi/good/json", {{"json", {{"info", {{"version", "2.0.0"}}}}}}}},
       refused("evil", "version '2.0; os_name == 'x'' is not a valid PEP 440 version"),
       {{"pyproject.toml", "[project]\ndependencies = [\"evil>=1.0\", \"good==2.0.0\"]\n"}}},
      {"docker",
       {},
       {{"Dockerfile", "FROM evil:1.0\nFROM good:1.0\n"}},
       {{"/v2/repositories/library/evil/tags?page_size=100",
         {{"json", {{"results", {{{"name", long_tag}}}}}}}},
        {"/v2/repositories/library/good/tags?page_size=100",
         {{"json", {{"results", {{{"name", "2.0"}}}}}}}}},
       refused("evil", "tag '" + long_tag + "' is not a valid image tag"),
       {{"Dockerfile", "FROM evil:1.0\nFROM good:2.0\n"}}},
      {"github-actions",
       {"--only", "actions"},
       {{".github/workflows/ci.yml", "jobs:\n  a:\n    steps:\n      - uses: evil/step@v1\n"
                                     "      - uses: evil/shell@v1\n      - uses: evil/quote@v1\n"
                                     "      - uses: good/act@v1\n"}},
       {{"/repos/evil/step/releases/latest", release("v99\n      - run: touch x")},
        {"/repos/evil/shell/releases/latest", release("v99;touch${IFS}x")},
        {"/repos/evil/quote/releases/latest", release("v99\"'#x")},
        {"/repos/good/act/releases/latest", release("v2.0.0")}},
       refused("evil/step", "ref 'v99\\n      - run: touch x' is not a valid git ref") +
           refused("evil/shell", "ref 'v99;touch${IFS}x' is not a valid git ref") +
           refused("evil/quote", "ref 'v99\"'#x' is not a valid git ref"),
       {{".github/workflows/ci.yml", "jobs:\n  a:\n    steps:\n      - uses: evil/step@v1\n"
                                     "      - uses: evil/shell@v1\n      - uses: evil/quote@v1\n"
                                     "      - uses: good/act@v2.0.0\n"}}},
  };
}

// gtest prints a parameter in failure messages through this overload; printing the label keeps the
// routes and files out of them.
void PrintTo(const HostileCase& c, std::ostream* os) {
  *os << c.label;
}

class HostileAnswer : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileAnswer, IsRefusedAndLeavesItsEntryAlone) {
  const auto& c = GetParam();
  TempDir tree;
  for (const auto& [path, text] : c.before)
    tree.write(path, text);
  Services services(c.routes);

  // A copy, because the update run prepends its own command to these arguments.
  auto args = c.only;
  auto check = run_bramix(tree.path(), args, services.env());
  EXPECT_EQ(check.status, 0) << check.err;
  EXPECT_EQ(check.err, c.warnings);
  // A hostile tag such as "v99\n      - run: touch x" must not be echoed into the report on
  // standard output.
  EXPECT_EQ(check.out.find("touch"), std::string::npos) << check.out;

  // Gives, for example, {"update", "--all", "--only", "actions"}, with the case's own arguments
  // kept after the command.
  args.insert(args.begin(), {"update", "--all"});
  auto update = run_bramix(tree.path(), args, services.env());
  EXPECT_EQ(update.status, 0) << update.err;
  // The flow's check and the update's own re-check each refuse the answer.
  EXPECT_EQ(update.err, c.warnings + c.warnings);
  // Only the good entry counts as updated; the refused one stays a failed look-up.
  EXPECT_NE(update.out.find("Updated 1 dependencies."), std::string::npos) << update.out;
  // Whole files are compared, so this checks both that the evil entry kept its old text and that
  // the good one got its new version. The npm manifest is expected back re-indented.
  for (const auto& [path, text] : c.after)
    EXPECT_EQ(tree.read(path), text) << path;
}

// Labels become test names, and gtest allows only letters, digits and underscores in them. The
// erase turns "github-actions" into "githubactions".
INSTANTIATE_TEST_SUITE_P(Ecosystems, HostileAnswer, ::testing::ValuesIn(hostile_cases()),
                         [](const auto& param_info) {
                           std::string name = param_info.param.label;
                           std::erase(name, '-');
                           return name;
                         });

void git(const std::vector<std::string>& args, const fs::path& cwd) {
  // The identity is given with -c on every call, so `commit` works whatever git settings the
  // machine has.
  std::vector<std::string> argv = {"git", "-c", "user.name=t", "-c", "user.email=t@example.com"};
  argv.insert(argv.end(), args.begin(), args.end());
  run_checked(argv, cwd);
}

// A scanned repository whose .git/config sends the code host's address to a command: git must
// not read it, so the look-up reaches the real (local) code host and no command runs.
TEST(HostileTree, GitConfigOfTheScannedTreeDoesNotReachLsRemote) {
  TempDir host;
  fs::create_directories(host.path() / "octo");
  fs::create_directories(host.path() / "work");
  // The bare repository plays the code host's copy of octo/act. The tag is made in a separate work
  // repository and pushed, because a bare one has no work tree to commit in.
  git({"init", "-q", "--bare", (host.path() / "octo/act").string()}, host.path());
  git({"init", "-q"}, host.path() / "work");
  git({"commit", "-q", "--allow-empty", "-m", "one"}, host.path() / "work");
  git({"tag", "v1.2.0"}, host.path() / "work");
  git({"push", "-q", (host.path() / "octo/act").string(), "--tags"}, host.path() / "work");
  // Passed as BRAMIX_GIT_HOST_URL below, so octo/act resolves to host/octo/act.
  std::string host_url = "file://" + host.path().string();

  TempDir tree;
  TempDir outside;
  // The marker lies outside the scanned tree, so it can only appear if the configured command ran.
  auto marker = outside.path() / "marker";
  tree.write(".github/workflows/ci.yml", "jobs:\n  a:\n    steps:\n      - uses: octo/act@v1.0\n");
  git({"init", "-q"}, tree.path());
  // Appends to the config that `git init` wrote, so the tree stays a working repository.
  std::string config = read_file(tree.path() / ".git/config");
  // "% " is a blank inside the command; "#" comments out the repository path git appends.
  config += "[protocol \"ext\"]\n\tallow = always\n[url \"ext::sh -c touch% " + marker.string() +
            "% #\"]\n\tinsteadOf = " + host_url + "\n";
  tree.write(".git/config", config);
  // An empty route table: the server only gives the other services an address.
  Services api(json::object());

  auto env = api.env();
  env["BRAMIX_GIT_HOST_URL"] = host_url;
  auto check = run_bramix(tree.path(), {"--only", "actions"}, env);
  EXPECT_EQ(check.status, 0) << check.err;
  EXPECT_EQ(check.err, "");
  // Seeing v1.2.0 shows the look-up reached the bare repository itself, not a rewritten address.
  EXPECT_NE(check.out.find("v1.2.0"), std::string::npos) << check.out;
  EXPECT_FALSE(fs::exists(marker));

  // The same configuration in the user's own git settings: the "ext" transport stays refused,
  // so the look-up fails instead of running the command.
  TempDir home;
  // Keeps the config from "[protocol" on, i.e. only the appended sections, without the repository
  // settings of the scanned tree.
  home.write(".gitconfig", config.substr(config.find("[protocol")));
  // git reads $HOME/.gitconfig as the user's global settings, so the rewrite now applies to every
  // repository.
  env["HOME"] = home.path().string();
  // A tree with no .git directory, so the home file is the only place the rewrite can come from.
  TempDir plain;
  plain.write(".github/workflows/ci.yml", read_file(tree.path() / ".github/workflows/ci.yml"));
  auto from_home = run_bramix(plain.path(), {"--only", "actions"}, env);
  EXPECT_EQ(from_home.status, 0) << from_home.err;
  // Only the start of the message is fixed, because git's own error text follows it.
  EXPECT_TRUE(from_home.err.starts_with("  warning: failed to check octo/act: git ls-remote failed "
                                        "for octo/act: "))
      << from_home.err;
  EXPECT_FALSE(fs::exists(marker));
}

} // namespace
} // namespace bramix::e2e
