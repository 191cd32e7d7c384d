// The command line as a user meets it: exit statuses and the stream each text goes to.

#include "e2e/support.hpp"

#include <gtest/gtest.h>

namespace bramix::e2e {
namespace {

using Args = std::vector<std::string>;

// Wraps each argument in brackets for failure messages, so {"report","-F","md"} becomes
// "[report][-F][md]" and an empty argument still shows as "[]".
std::string joined(const Args& args) {
  std::string text;
  for (const auto& arg : args) {
    text += "[" + arg + "]";
  }
  return text;
}

// Both spellings must print the same single line on standard output and nothing on standard error.
TEST(CommandLine, VersionPrintsNameAndVersion) {
  TempDir dir;
  for (const Args& args : {Args{"-V"}, Args{"--version"}}) {
    const auto run = run_bramix(dir.path(), args);
    EXPECT_EQ(run.status, 0) << joined(args);
    EXPECT_EQ(run.out, "bramix 0.9.1\n") << joined(args);
    EXPECT_EQ(run.err, "") << joined(args);
  }
}

// Each case pairs an invocation with a phrase from the help text it should print; help must exit 0
// with an empty standard error, so it is not treated as a usage error.
TEST(CommandLine, HelpGoesToStandardOutput) {
  TempDir dir;
  struct Case {
    Args args;
    const char* piece;
  } cases[] = {
      {{"--help"}, "Interactively select and apply dependency updates"},
      {{"-h"}, "Generate upgrade intelligence reports"},
      {{"help"}, "List detected dependency files and their dependencies"},
      {{"help", "report"}, "Output path: file stem (default) or directory"},
      {{"report", "--help"}, "{text,markdown,html,pdf}"},
      {{"update", "-h"}, "Update all without prompting"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(joined(c.args));
    const auto run = run_bramix(dir.path(), c.args);
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find(c.piece), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "");
  }
}

TEST(CommandLine, UsageErrorsExitTwo) {
  TempDir dir;
  // A configuration warning would show that the program went past the command line.
  dir.write(".bramixrc", "{");
  // Rejected forms: an unknown or wrongly cased format, a flag the subcommand does not take,
  // repeated flags, an unknown subcommand, an option lacking its value, an extra positional
  // argument and an argument with a raw non-ASCII byte.
  const Args cases[] = {
      {"report", "-F", "md"},
      {"report", "--format", "TEXT"},
      {"update", "-V"},
      {"update", "--all", "--all"},
      {"report", "--open", "--open"},
      {"report", "-O", "a", "-O", "b"},
      {"nonsense"},
      {"--only"},
      {"list", "--only", "npm", "extra"},
      {"-o", "np\xffm"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(joined(args));
    const auto run = run_bramix(dir.path(), args);
    // Every usage error exits 2, writes nothing on standard output and shows the usage on standard
    // error.
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("Usage: bramix"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("warning"), std::string::npos) << run.err;
  }
}

// Besides failing with 2, the message names all four accepted formats.
TEST(CommandLine, BadFormatListsThePossibleValues) {
  TempDir dir;
  const auto run = run_bramix(dir.path(), {"report", "-F", "md"});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("{text,markdown,html,pdf}"), std::string::npos) << run.err;
}

} // namespace
} // namespace bramix::e2e
