/*
 * Tests RcFile::decode, which turns a file's text into an optional RcFile. Each case pairs input
 * text with the compact rendering produced by show, so one string states which members were set or
 * that the whole text was rejected. Cases cover a JSON object keyed by member name, a JSON array
 * giving members by position, and a TOML reading used when the text is not JSON.
 */
#include "config/rc_file.hpp"

#include <gtest/gtest.h>

#include <string>

namespace bramix {
namespace {

// A compact picture of a record: each member in declaration order, "-" when absent.
std::string show(const std::optional<RcFile>& rc) {
  // nullopt means the text was rejected as a whole.
  if (!rc) {
    return "invalid";
  }
  const auto count = [](const std::optional<std::size_t>& value) {
    return value ? std::to_string(*value) : std::string("-");
  };
  // preserve_range first, then the five counts in declaration order, the same order the array form
  // uses.
  std::string text = rc->preserve_range ? (*rc->preserve_range ? "true" : "false") : "-";
  for (const auto* member : {&rc->cargo_concurrency, &rc->npm_concurrency, &rc->pypi_concurrency,
                             &rc->github_actions_concurrency, &rc->docker_concurrency}) {
    text += " " + count(*member);
  }
  return text;
}

struct Case {
  const char* text;
  const char* expected;
};

// Taking the array by reference keeps its size N, so a table of any length passes without a
// separate count.
template <std::size_t N> void check(const Case (&cases)[N]) {
  for (const auto& c : cases) {
    EXPECT_EQ(show(RcFile::decode(c.text)), c.expected) << c.text;
  }
}

// Unknown keys are ignored whatever they hold, null counts as absent, and surrounding whitespace
// is allowed. A wrong type, a negative, fractional or exponent number, a count above
// 18446744073709551615, a repeated top-level key, trailing text or a comment rejects the whole
// text. -0 reads as 0, and zero is kept here; config_test.cpp shows it raised to 1 at load.
TEST(RcFileDecode, JsonObject) {
  const Case cases[] = {
      {R"({"npm_concurrency": 4, "other": {"x": [1, "y"]}})", "- - 4 - - -"},
      {R"({"preserve_range": false, "cargo_concurrency": 1, "npm_concurrency": 2,
           "pypi_concurrency": 3, "github_actions_concurrency": 4, "docker_concurrency": 5})",
       "false 1 2 3 4 5"},
      {R"({"npm_concurrency": null, "preserve_range": null})", "- - - - - -"},
      {R"({})", "- - - - - -"},
      {" \n\t{\"docker_concurrency\": 0}\r\n ", "- - - - - 0"},
      {R"({"npm_concurrency": 18446744073709551615})", "- - 18446744073709551615 - - -"},
      // Ignored keys may hold anything, even repeated keys deeper down.
      {R"({"other": {"a": 1, "a": 2}, "npm_concurrency": 3})", "- - 3 - - -"},
      {R"({"npm_concurrency": "4"})", "invalid"},
      {R"({"npm_concurrency": -1})", "invalid"},
      {R"({"npm_concurrency": -0})", "- - 0 - - -"},
      {R"({"npm_concurrency": 1.5})", "invalid"},
      {R"({"npm_concurrency": 4.0})", "invalid"},
      {R"({"npm_concurrency": 1e2})", "invalid"},
      {R"({"npm_concurrency": 18446744073709551616})", "invalid"},
      {R"({"npm_concurrency": true})", "invalid"},
      {R"({"preserve_range": 1})", "invalid"},
      {R"({"preserve_range": "true"})", "invalid"},
      {R"({"npm_concurrency": 4, "npm_concurrency": 5})", "invalid"},
      {R"({"npm_concurrency": null, "npm_concurrency": 5})", "invalid"},
      {R"({"other": 1, "other": 2})", "invalid"},
      {R"({"npm_concurrency": 4} {})", "invalid"},
      {R"({"npm_concurrency": 4},)", "invalid"},
      {R"({"npm_concurrency": 4 // note
         })",
       "invalid"},
  };
  check(cases);
}

// Entries map to preserve_range, then the counts in order; fewer entries leave the rest absent,
// while a seventh entry, a number in the boolean slot or a bad count rejects the array, except
// "[1]", which is taken as TOML.
TEST(RcFileDecode, JsonArrayInMemberOrder) {
  const Case cases[] = {
      {"[true, 1, 2, 3, 4, 5]", "true 1 2 3 4 5"},
      {"[false, 7]", "false 7 - - - -"},
      {"[]", "- - - - - -"},
      {"[null, null, 9]", "- - 9 - - -"},
      {"[true, 1, 2, 3, 4, 5, 6]", "invalid"},
      {"[1, 2]", "invalid"},
      // Not a JSON record, but a valid TOML document holding an empty table named "1".
      {"[1]", "- - - - - -"},
      {"[true, -1]", "invalid"},
      {"[true, \"2\"]", "invalid"},
  };
  check(cases);
}

// Only top-level TOML keys count, so keys inside a table are ignored; wrong types, repeats,
// arrays, a table named after a member or a line without '=' reject the text, and a bare JSON
// scalar fails both readings.
TEST(RcFileDecode, TomlWhenNotJson) {
  const Case cases[] = {
      {"npm_concurrency = 4\npreserve_range = false\n", "false - 4 - - -"},
      {"", "- - - - - -"},
      {"\n  \n", "- - - - - -"},
      {"# only a comment\n", "- - - - - -"},
      {"docker_concurrency = 0\nother = \"x\"\n[table]\nnpm_concurrency = \"ignored\"\n",
       "- - - - - 0"},
      {"npm_concurrency = \"4\"\n", "invalid"},
      {"npm_concurrency = -1\n", "invalid"},
      {"npm_concurrency = 1.0\n", "invalid"},
      {"preserve_range = 1\n", "invalid"},
      {"preserve_range = \"yes\"\n", "invalid"},
      {"npm_concurrency = 4\nnpm_concurrency = 5\n", "invalid"},
      {"npm_concurrency = [4]\n", "invalid"},
      {"[npm_concurrency]\n", "invalid"},
      {"npm_concurrency 4\n", "invalid"},
      // JSON values that are no record are not TOML either.
      {"4", "invalid"},
      {"null", "invalid"},
      {"\"text\"", "invalid"},
  };
  check(cases);
}

} // namespace
} // namespace bramix
