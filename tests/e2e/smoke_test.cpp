/*
 * Checks that the built binary, run without arguments, exits zero.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

TEST(Binary, Runs) { EXPECT_EQ(std::system((std::string(BRAMIX_BINARY) + " >/dev/null").c_str()), 0); }
