// The index's up-to-date rule, shared by the pyproject and requirements plugins.
#include "plugins/shared/pypi_common.hpp"

#include <gtest/gtest.h>

namespace bramix::plugins::pypi {
namespace {

TEST(PypiUpToDate, Decisions) {
  struct Case {
    const char* current;
    const char* latest;
    bool up_to_date;
  } cases[] = {
      {">=2.0,<3", "2.32.3", true},
      {">=2.0,<3", "3.0.0", false},
      {">= 2.0", "2.32.3", true},
      {"==2.31.0", "2.32.3", false},
      {"~=2.31", "2.32.3", true},
      {"^2.0", "2.32.3", false},  // Poetry caret: no specifier set, so only the same text
      {"~2.32", "2.32.3", false}, // Poetry tilde
      {"2.32.3", "2.32.3", true}, // a bare version equal to the newest
      {"2.32.0", "2.32.3", false},
      {"*", "2.32.3", true},
      // "2024-01" is a post release ("2024.post1") by the standard's grammar, so take a date
      // that is no version at all: then only the same text is up to date.
      {"*", "2024-01-15", false},
      {"2024-01-15", "2024-01-15", true},
      {">=1", "2024-01-15", false},
      {"*", "2024-01", true},
      {"latest", "1.0", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_up_to_date(c.current, c.latest), c.up_to_date) << c.current << " vs " << c.latest;
}

TEST(PypiUpToDate, PoetryTablesReadPoetrysConstraints) {
  struct Case {
    const char* current;
    const char* latest;
    bool up_to_date;
  } cases[] = {
      {"^2.0", "2.32.3", true},
      {"^2.0", "3.0.0", false},
      {"~1.2", "1.2.9", true},
      {"~1.2", "1.3.0", false},
      {"1.2.*", "1.2.7", true},
      {"2.32.0", "2.32.3", false}, // a bare version is exact
      {"2.32", "2.32.0", true},
      {">=1,<2 || ^3", "3.4", true},
      {">=1,<2 || ^3", "2.1", false},
      {"*", "2.32.3", true},
      {">=2.0,<3", "2.32.3", true},
      // Text that is no constraint, or a newest version outside PEP 440: only the same text.
      {"latest", "1.0", false},
      {"*", "2024-01-15", false},
      {"2024-01-15", "2024-01-15", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_up_to_date(c.current, c.latest, Grammar::Poetry), c.up_to_date)
        << c.current << " vs " << c.latest;
}

} // namespace
} // namespace bramix::plugins::pypi
