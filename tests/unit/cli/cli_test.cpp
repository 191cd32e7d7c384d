/*
 * Tests cli::try_parse, which turns an argument list into either a Cli, with the global only and
 * filter lists and an optional subcommand variant, or a ParseExit carrying an exit status and
 * texts for standard output and error. parse puts a program path in front, as argv has, so the
 * cases list only the arguments. Successful parses are checked field by field; help and version
 * come back as ParseExit with status 0 and text on out, usage mistakes with status 2, nothing on
 * out and the usage line on err.
 */
#include "cli/cli.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace bramix {
namespace {

using Strings = std::vector<std::string>;
using OptionalStrings = std::optional<Strings>;

// Takes args by value so the program path can be inserted without touching the caller's list.
std::expected<Cli, cli::ParseExit> parse(Strings args) {
  args.insert(args.begin(), "/usr/local/bin/bramix");
  return cli::try_parse(args);
}

// Brackets make empty arguments and ones with spaces visible in the trace.
std::string joined(const Strings& args) {
  std::string text;
  for (const auto& arg : args) {
    text += "[" + arg + "]";
  }
  return text;
}

TEST(CliParse, GlobalListsAndSubcommand) {
  struct Case {
    Strings args;
    OptionalStrings only;
    OptionalStrings filter;
    // From the cases: 0 check, 1 update, 2 list, 3 report.
    std::optional<std::size_t> command; // the variant index
  } cases[] = {
      {{}, std::nullopt, std::nullopt, std::nullopt},
      {{"--only", "npm"}, Strings{"npm"}, std::nullopt, std::nullopt},
      {{"-o", "npm,cargo", "--only", "docker"},
       Strings{"npm", "cargo", "docker"},
       std::nullopt,
       std::nullopt},
      {{"update", "--only", "npm,cargo", "-o", "docker"},
       Strings{"npm", "cargo", "docker"},
       std::nullopt,
       1},
      {{"-o", "npm", "update", "-o", "cargo"}, Strings{"npm", "cargo"}, std::nullopt, 1},
      {{"--only", ""}, Strings{""}, std::nullopt, std::nullopt},
      {{"--only="}, Strings{""}, std::nullopt, std::nullopt},
      {{"--only=npm"}, Strings{"npm"}, std::nullopt, std::nullopt},
      {{"-onpm"}, Strings{"npm"}, std::nullopt, std::nullopt},
      {{"-o=npm,cargo"}, Strings{"npm", "cargo"}, std::nullopt, std::nullopt},
      {{"-o="}, Strings{""}, std::nullopt, std::nullopt},
      {{"-o", "=npm"}, Strings{"=npm"}, std::nullopt, std::nullopt},
      {{"-o", "a,,b"}, Strings{"a", "", "b"}, std::nullopt, std::nullopt},
      {{"-o", ","}, Strings{"", ""}, std::nullopt, std::nullopt},
      {{"-f", "serde,tokio", "list", "--filter", "x"},
       std::nullopt,
       Strings{"serde", "tokio", "x"},
       2},
      {{"--filter=", "check"}, std::nullopt, Strings{""}, 0},
      {{"check"}, std::nullopt, std::nullopt, 0},
      {{"list"}, std::nullopt, std::nullopt, 2},
      {{"report", "-o", "npm"}, Strings{"npm"}, std::nullopt, 3},
      {{"-o", "caf\xc3\xa9"}, Strings{"caf\xc3\xa9"}, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(joined(c.args));
    const auto cli = parse(c.args);
    ASSERT_TRUE(cli.has_value()) << cli.error().err;
    EXPECT_EQ(cli->only, c.only);
    EXPECT_EQ(cli->filter, c.filter);
    ASSERT_EQ(cli->command.has_value(), c.command.has_value());
    if (c.command) {
      EXPECT_EQ(cli->command->index(), *c.command);
    }
  }
}

TEST(CliParse, UpdateAllFlag) {
  const auto plain = parse({"update"});
  ASSERT_TRUE(plain.has_value());
  // The flag defaults to false when not given.
  EXPECT_FALSE(std::get<UpdateCommand>(*plain->command).all);
  for (const char* flag : {"-a", "--all"}) {
    const auto all = parse({"update", flag});
    ASSERT_TRUE(all.has_value()) << flag;
    EXPECT_TRUE(std::get<UpdateCommand>(*all->command).all) << flag;
  }
}

// Repeated formats accumulate with duplicates kept, as text,html then text gives Text, Html, Text;
// the output value is kept whole, commas and "=" included, and "-O=a=b" strips only the first "=".
TEST(CliParse, ReportOptions) {
  using F = ReportFormat;
  struct Case {
    Strings args;
    std::vector<ReportFormat> format;
    std::string output;
    bool open;
  } cases[] = {
      {{"report"}, {F::Markdown}, "bramix-report", false},
      {{"report", "-F", "text,html", "--format", "text"},
       {F::Text, F::Html, F::Text},
       "bramix-report",
       false},
      {{"report", "--format=pdf", "-F", "markdown"}, {F::Pdf, F::Markdown}, "bramix-report", false},
      {{"report", "-O", "out/dir/", "--open"}, {F::Markdown}, "out/dir/", true},
      {{"report", "--output=", "-F", "html"}, {F::Html}, "", false},
      {{"report", "--output", "x,y"}, {F::Markdown}, "x,y", false},
      {{"report", "-F=text", "-O=a=b"}, {F::Text}, "a=b", false},
      {{"report", "-O", "bramix-report"}, {F::Markdown}, "bramix-report", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(joined(c.args));
    const auto cli = parse(c.args);
    ASSERT_TRUE(cli.has_value()) << cli.error().err;
    ASSERT_TRUE(cli->command.has_value());
    const auto& report = std::get<ReportCommand>(*cli->command);
    EXPECT_EQ(report.format, c.format);
    EXPECT_EQ(report.output, c.output);
    EXPECT_EQ(report.open, c.open);
    // Named whenever the option was given, also with the default's own text.
    const bool named = std::any_of(c.args.begin(), c.args.end(), [](const std::string& a) {
      return a.starts_with("-O") || a.starts_with("--output");
    });
    EXPECT_EQ(report.output_named, named);
  }
}

// Repeated single-use flags, missing values, unknown names, stray positionals, -V after a
// subcommand, options of another subcommand, case-mismatched or empty format pieces and invalid
// UTF-8 are all usage errors.
TEST(CliParse, UsageErrorsExitTwoOnStandardError) {
  struct Case {
    Strings args;
    const char* in_message; // a piece the error text must hold
  } cases[] = {
      {{"report", "-F", "md"}, "{text,markdown,html,pdf}"},
      {{"report", "-F", "TEXT"}, "TEXT"},
      {{"report", "-F", "text,,html"}, "{text,markdown,html,pdf}"},
      {{"report", "-F", ""}, "{text,markdown,html,pdf}"},
      {{"report", "-O", "a", "--output", "b"}, "--output"},
      {{"report", "--open", "--open"}, "--open"},
      {{"update", "-a", "--all"}, "--all"},
      {{"update", "--all=false"}, "all"},
      {{"update", "-V"}, "-V"},
      {{"list", "--version"}, "-V"},
      {{"report", "-V"}, "-V"},
      {{"frobnicate"}, "frobnicate"},
      {{"--nope"}, "--nope"},
      {{"check", "list"}, "list"},
      {{"--only"}, "--only"},
      {{"update", "--filter"}, "--filter"},
      {{"report", "--format"}, "--format"},
      {{"report", "-O"}, "--output"},
      {{"--only", "a", "b"}, "b"},
      {{"--", "list"}, "list"},
      {{"list", "--format", "text"}, "--format"},
      {{"help", "frobnicate"}, "frobnicate"},
      {{"-o", "\xff"}, "UTF-8"},
      {{"report", "-O", "caf\xe9"}, "UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(joined(c.args));
    const auto cli = parse(c.args);
    ASSERT_FALSE(cli.has_value());
    EXPECT_EQ(cli.error().status, 2);
    EXPECT_EQ(cli.error().out, "");
    EXPECT_NE(cli.error().err.find(c.in_message), std::string::npos) << cli.error().err;
    EXPECT_NE(cli.error().err.find("Usage: bramix"), std::string::npos) << cli.error().err;
  }
}

TEST(CliParse, VersionOnTopLevelOnly) {
  // The version flag is accepted after global options but, as the error cases show, not after a
  // subcommand.
  for (const Strings& args : {Strings{"-V"}, Strings{"--version"}, Strings{"-o", "npm", "-V"}}) {
    const auto cli = parse(args);
    ASSERT_FALSE(cli.has_value()) << joined(args);
    EXPECT_EQ(cli.error().status, 0);
    EXPECT_EQ(cli.error().out, "bramix 0.9.1\n");
    EXPECT_EQ(cli.error().err, "");
  }
}

TEST(CliParse, TopLevelHelp) {
  for (const Strings& args : {Strings{"-h"}, Strings{"--help"}, Strings{"help"}}) {
    SCOPED_TRACE(joined(args));
    const auto cli = parse(args);
    ASSERT_FALSE(cli.has_value());
    EXPECT_EQ(cli.error().status, 0);
    EXPECT_EQ(cli.error().err, "");
    const std::string& help = cli.error().out;
    EXPECT_NE(help.find("Check and update dependencies across package managers"),
              std::string::npos);
    EXPECT_NE(help.find("-o,--only ONLY"), std::string::npos);
    EXPECT_NE(help.find("Only check these specific package managers (cargo, docker, "
                        "github-actions, npm, pyproject, requirements)"),
              std::string::npos);
    EXPECT_NE(help.find("-f,--filter FILTER"), std::string::npos);
    EXPECT_NE(help.find("Filter to specific dependency names"), std::string::npos);
    // The subcommands with their about texts, in the declared order.
    const char* abouts[] = {"Check for available dependency updates (default)",
                            "Interactively select and apply dependency updates",
                            "List detected dependency files and their dependencies",
                            "Generate upgrade intelligence reports"};
    // Each about must appear after the previous one, which checks the declared order; the first
    // must lie past position 0.
    std::size_t last = 0;
    for (const char* about : abouts) {
      const std::size_t at = help.find(about);
      ASSERT_NE(at, std::string::npos) << about;
      EXPECT_GT(at, last) << about;
      last = at;
    }
    EXPECT_NE(help.find("help"), std::string::npos);
  }
}

// "help NAME" and "NAME --help" give the same subcommand text, also with status 0.
TEST(CliParse, SubcommandHelp) {
  struct Case {
    Strings args;
    std::vector<const char*> pieces;
  } cases[] = {
      {{"update", "--help"}, {"Usage: bramix update", "-a,--all", "Update all without prompting"}},
      {{"help", "update"}, {"Usage: bramix update", "-a,--all", "Update all without prompting"}},
      {{"report", "-h"},
       {"Usage: bramix report", "-F,--format FORMAT:{text,markdown,html,pdf}=markdown",
        "Output formats (text, markdown, html, pdf)", "-O,--output OUTPUT=bramix-report",
        "Output path: file stem (default) or directory", "--open",
        "Open the generated report in your default browser/app"}},
      {{"help", "report"}, {"Usage: bramix report", "FORMAT:{text,markdown,html,pdf}=markdown"}},
      {{"check", "--help"}, {"Usage: bramix check"}},
      {{"help", "list"}, {"Usage: bramix list"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(joined(c.args));
    const auto cli = parse(c.args);
    ASSERT_FALSE(cli.has_value());
    EXPECT_EQ(cli.error().status, 0);
    for (const char* piece : c.pieces) {
      EXPECT_NE(cli.error().out.find(piece), std::string::npos) << piece << "\n" << cli.error().out;
    }
  }
}

} // namespace
} // namespace bramix
