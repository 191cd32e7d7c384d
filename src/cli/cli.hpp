#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace bramix {

// The report formats, in the order the command line lists them.
enum class ReportFormat : std::uint8_t { Text, Markdown, Html, Pdf };

struct CheckCommand {};
struct UpdateCommand {
  bool all = false;
};
struct ListCommand {};
struct ReportCommand {
  // Never empty: Markdown alone when no format was given; duplicates kept in command-line order.
  std::vector<ReportFormat> format;
  std::string output = "bramix-report";
  bool open = false;
  // Whether `output` came from the command line rather than being the default.
  bool output_named = false;
};
using Commands = std::variant<CheckCommand, UpdateCommand, ListCommand, ReportCommand>;

// The parsed command line.
struct Cli {
  // Absent when never given; otherwise every value in order, split at ",".
  std::optional<std::vector<std::string>> only;
  std::optional<std::vector<std::string>> filter;
  // Absent when no subcommand was given (the check flow runs).
  std::optional<Commands> command;

  // Parses the process arguments; help/version print to stdout and exit 0, usage errors print to
  // stderr and exit 2.
  static Cli parse(int argc, char** argv);
};

namespace cli {

// How parsing ends without a `Cli`: the exit status and the texts meant for each stream.
struct ParseExit {
  int status = 0;
  std::string out;
  std::string err;
};

// Parses `args` (the first being the program path) without touching the process: help, version
// and usage errors come back as a `ParseExit` (status 0 or 2).
std::expected<Cli, ParseExit> try_parse(const std::vector<std::string>& args);

} // namespace cli

} // namespace bramix
