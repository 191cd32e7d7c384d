#include "plugins/requirements/requirements.hpp"

#include <gtest/gtest.h>

namespace bramix::plugins {

// Defined in cargo_update_test.cpp.
std::vector<std::string> run_update_fixture(const Plugin& plugin, const std::string& folder,
                                            const char* url_variable, bool preserve_range);

namespace {

TEST(RequirementsUpdate, RewritesTheFixtureTree) {
  RequirementsPlugin plugin{http::Client{"bramix/0.9.1", {}}};
  auto targets = run_update_fixture(plugin, "requirements", "BRAMIX_PYPI_URL", true);
  EXPECT_NE(std::find(targets.begin(), targets.end(), "/pypi/urllib3/json"), targets.end());
}

} // namespace
} // namespace bramix::plugins
