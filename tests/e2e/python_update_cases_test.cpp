// `update --all` on Python manifests shaped like real projects' files, against the fake index.
// Each case is a fixture directory: the manifest before and after ("{stem}.updated{ext}"),
// script.json for the index, requests.txt the targets one check asks for (sorted), update.out and
// update.err what the update prints, check.out what a second check prints.
//   tilde-precision    "~=" keeps as many release segments as the old version had
//   upper-bound-first  the clause that bounds from below is kept wherever the set puts it
//   addresses          address, VCS and path lines give no entry and are never asked for
//   hash-pinned        entries pinned by --hash stay, and no update is claimed for them
//   prefix-wildcards   "==2.25.*", "==5.*" and Poetry's bare "1.15.*" keep their wildcard after as
//                      many release segments as before
//   parentheses        Poetry 2's "poetry (>=2.0.0,<3.0.0)" and "typer(>=0.9.0,<0.10)": the name
//                      is asked for without the parenthesis, both parentheses stay
//   parentheses-requirements  the same in a requirements file
//   direct-references  "clip@git+https://..." and an address with credentials give no entry and
//                      are never asked for

#include "e2e/support.hpp"

#include <gtest/gtest.h>

namespace bramix::e2e {
namespace {

const fs::path FIXTURES = fs::path(BRAMIX_SOURCE_DIR) / "tests/e2e/fixtures/python-updates";

struct Case {
  const char* name;
  const char* manifest;
};

std::ostream& operator<<(std::ostream& out, const Case& c) {
  return out << c.name;
}

class PythonUpdateCase : public ::testing::TestWithParam<Case> {};

TEST_P(PythonUpdateCase, WritesTheExpectedFileAndLeavesOnlyWhatCannotMove) {
  const fs::path fixture = FIXTURES / GetParam().name;
  const fs::path manifest = GetParam().manifest;
  const auto updated = manifest.stem().string() + ".updated" + manifest.extension().string();
  TempDir tree;
  TempDir logs;
  tree.write(manifest, read_file(fixture / manifest));
  FakeServer index(fixture / "script.json", logs.path() / "requests.jsonl");
  const EnvMap env = {{"BRAMIX_PYPI_URL", index.url()}, {"BRAMIX_PYPI_CONCURRENCY", "1"}};

  auto update = run_bramix(tree.path(), {"update", "--all"}, env);
  EXPECT_EQ(update.status, 0) << update.err;
  EXPECT_EQ(update.out, read_file(fixture / "update.out"));
  EXPECT_EQ(update.err, read_file(fixture / "update.err"));
  EXPECT_EQ(tree.read(manifest), read_file(fixture / updated));
  // The flow's check and the update's own.
  EXPECT_EQ(logged_targets(logs.path() / "requests.jsonl"),
            expected_targets(fixture / "requests.txt", 2));

  auto check = run_bramix(tree.path(), {"check"}, env);
  EXPECT_EQ(check.status, 0) << check.err;
  EXPECT_EQ(check.out, read_file(fixture / "check.out"));
  EXPECT_EQ(check.err, "");
  EXPECT_EQ(logged_targets(logs.path() / "requests.jsonl"),
            expected_targets(fixture / "requests.txt", 3));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, PythonUpdateCase,
                         ::testing::Values(Case{"tilde-precision", "pyproject.toml"},
                                           Case{"upper-bound-first", "pyproject.toml"},
                                           Case{"addresses", "requirements.txt"},
                                           Case{"hash-pinned", "requirements.txt"},
                                           Case{"prefix-wildcards", "pyproject.toml"},
                                           Case{"parentheses", "pyproject.toml"},
                                           Case{"parentheses-requirements", "requirements.txt"},
                                           Case{"direct-references", "requirements.txt"}),
                         [](const auto& param_info) {
                           std::string name = param_info.param.name;
                           std::erase(name, '-');
                           return name;
                         });

} // namespace
} // namespace bramix::e2e
