// Fixture cases of the pyproject plugin; the runner and the case format are in
// cargo_cases_test.cpp.
#include <gtest/gtest.h>

#include <string>

namespace bramix::e2e {

void run_fixture_case(const std::string& plugin, const std::string& name);

namespace {

class PyprojectCases : public testing::TestWithParam<const char*> {};

TEST_P(PyprojectCases, Run) {
  run_fixture_case("pyproject", GetParam());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, PyprojectCases,
                         testing::Values("list", "check", "undetected", "broken", "update",
                                         "update-pinned", "update-markers", "update-ranges",
                                         "update-poetry", "check-direct"));

} // namespace

} // namespace bramix::e2e
