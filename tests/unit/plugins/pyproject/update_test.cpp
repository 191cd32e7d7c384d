#include "plugins/pyproject/pyproject.hpp"

#include <gtest/gtest.h>

namespace bramix::plugins {

// Defined in cargo_update_test.cpp.
std::vector<std::string> run_update_fixture(const Plugin& plugin, const std::string& folder,
                                            const char* url_variable, bool preserve_range);

namespace {

TEST(PyprojectUpdate, RewritesTheFixtureTree) {
  PyprojectPlugin plugin{http::Client{"bramix/0.9.1", {}}};
  auto targets = run_update_fixture(plugin, "pyproject", "BRAMIX_PYPI_URL", true);
  EXPECT_NE(std::find(targets.begin(), targets.end(), "/pypi/flask/json"), targets.end());
}

} // namespace
} // namespace bramix::plugins
