// Fixture cases of the requirements plugin; the runner and the case format are in
// cargo_cases_test.cpp.
#include <gtest/gtest.h>

#include <string>

namespace bramix::e2e {

void run_fixture_case(const std::string& plugin, const std::string& name);

namespace {

class RequirementsCases : public testing::TestWithParam<const char*> {};

TEST_P(RequirementsCases, Run) {
  run_fixture_case("requirements", GetParam());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RequirementsCases,
                         testing::Values("list", "check", "directory", "update", "update-pinned",
                                         "update-ranges", "update-hashes"));

} // namespace

} // namespace bramix::e2e
