/*
 * Checks the two text parsers behind environment variables and the EnvLayer readers that wrap
 * them. parse_positive_integer and parse_bool are fed tables of exact strings; the readers are
 * driven through a fixture that sets or unsets one variable and captures standard error, so each
 * case asserts both the returned optional and the warning, which repeats the raw value.
 */
#include "config/env_layer.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace bramix {
namespace {

// Only ASCII decimal digits with at most one leading plus pass, leading zeros included; zero,
// whitespace, fractions, exponents, hex, non-ASCII digits and values above 18446744073709551615
// give nullopt.
TEST(PositiveInteger, Parses) {
  struct Case {
    const char* text;
    std::optional<std::size_t> value;
  } cases[] = {
      {"4", 4},
      {"+4", 4},
      {"007", 7},
      {"18446744073709551615", 18446744073709551615u},
      {"0", std::nullopt},
      {"+0", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-4", std::nullopt},
      {"++4", std::nullopt},
      {" 4", std::nullopt},
      {"4 ", std::nullopt},
      {"4.0", std::nullopt},
      {"1e3", std::nullopt},
      {"0x10", std::nullopt},
      {"18446744073709551616", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"\xd9\xa4", std::nullopt}, // an Arabic-Indic digit
  };
  // The streamed text names the failing input, since every case runs inside one test.
  for (const auto& c : cases) {
    EXPECT_EQ(config::parse_positive_integer(c.text), c.value) << "'" << c.text << "'";
  }
}

// Accepts 1, 0, yes, no, true and false in any letter case; on, off, single letters, other digits
// and surrounding spaces are rejected.
TEST(BooleanWord, Parses) {
  struct Case {
    const char* text;
    std::optional<bool> value;
  } cases[] = {
      {"1", true},
      {"yes", true},
      {"YES", true},
      {"True", true},
      {"tRUE", true},
      {"0", false},
      {"no", false},
      {"No", false},
      {"FALSE", false},
      {"on", std::nullopt},
      {"", std::nullopt},
      {" true", std::nullopt},
      {"true ", std::nullopt},
      {"y", std::nullopt},
      {"2", std::nullopt},
      {"off", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(config::parse_bool(c.text), c.value) << "'" << c.text << "'";
  }
}

class EnvLayerTest : public ::testing::Test {
protected:
  static constexpr const char* NAME = "BRAMIX_TEST_ENV_LAYER_VALUE";
  // Unsets the variable so it does not outlive the test.
  void TearDown() override { unsetenv(NAME); }

  // Reads the variable set to `value` (or unset), returning the warning text printed.
  template <class F> std::string warning_for(const char* value, F read) {
    // nullptr means unset, a state setenv cannot express.
    if (value == nullptr) {
      unsetenv(NAME);
    } else {
      setenv(NAME, value, 1);
    }
    ::testing::internal::CaptureStderr();
    // Capture surrounds only the read, so the returned text is exactly that call's warning.
    read();
    return ::testing::internal::GetCapturedStderr();
  }
};

// An unset variable and bytes that are not UTF-8 both give nullopt silently; a rejected value
// warns and is shown verbatim, leading space or empty string included.
TEST_F(EnvLayerTest, ReadUsizeWarnsWithTheRawValue) {
  std::optional<std::size_t> got;
  const auto read = [&] { got = EnvLayer::read_usize(NAME); };
  EXPECT_EQ(warning_for("+12", read), "");
  EXPECT_EQ(got, 12u);
  EXPECT_EQ(warning_for(nullptr, read), "");
  EXPECT_EQ(got, std::nullopt);
  EXPECT_EQ(warning_for("\xff", read), ""); // not UTF-8: silently nothing
  EXPECT_EQ(got, std::nullopt);
  EXPECT_EQ(warning_for("0", read),
            "  warning: invalid positive integer for BRAMIX_TEST_ENV_LAYER_VALUE=0, ignoring\n");
  EXPECT_EQ(got, std::nullopt);
  EXPECT_EQ(warning_for(" 4", read),
            "  warning: invalid positive integer for BRAMIX_TEST_ENV_LAYER_VALUE= 4, ignoring\n");
  // An empty value counts as set and invalid, unlike an unset variable.
  EXPECT_EQ(warning_for("", read),
            "  warning: invalid positive integer for BRAMIX_TEST_ENV_LAYER_VALUE=, ignoring\n");
}

// The same rules for booleans: mixed case is accepted, a value that is not UTF-8 is silent, and
// "ON" or an empty value warns.
TEST_F(EnvLayerTest, ReadBoolWarnsWithTheRawValue) {
  std::optional<bool> got;
  const auto read = [&] { got = EnvLayer::read_bool(NAME); };
  EXPECT_EQ(warning_for("YeS", read), "");
  EXPECT_EQ(got, true);
  EXPECT_EQ(warning_for("False", read), "");
  EXPECT_EQ(got, false);
  EXPECT_EQ(warning_for("\xc3", read), "");
  EXPECT_EQ(got, std::nullopt);
  EXPECT_EQ(warning_for("ON", read),
            "  warning: invalid boolean for BRAMIX_TEST_ENV_LAYER_VALUE=ON, ignoring\n");
  EXPECT_EQ(got, std::nullopt);
  EXPECT_EQ(warning_for("", read),
            "  warning: invalid boolean for BRAMIX_TEST_ENV_LAYER_VALUE=, ignoring\n");
}

} // namespace
} // namespace bramix
