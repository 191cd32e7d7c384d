#include "cli/cli.hpp"

#include "platform/text.hpp"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <utility>

namespace bramix {

namespace {

// The project version from the build, "0.9.1".
constexpr const char* VERSION = BRAMIX_VERSION;

// The four format value names, indexed by `ReportFormat`.
const std::vector<std::string> FORMAT_NAMES = {"text", "markdown", "html", "pdf"};

ReportFormat format_from_name(const std::string& name) {
  for (std::size_t i = 0; i < FORMAT_NAMES.size(); ++i) {
    if (FORMAT_NAMES[i] == name) {
      return static_cast<ReportFormat>(i);
    }
  }
  return ReportFormat::Markdown; // unreachable: the parser admits only the four names
}

// A usage error for an argument that is not valid UTF-8.
class InvalidUtf8Error : public CLI::ParseError {
public:
  InvalidUtf8Error()
      : CLI::ParseError("InvalidUtf8Error", "invalid UTF-8 was detected in one or more arguments",
                        CLI::ExitCodes::ConversionError) {}
};

// The values the parser fills in, before they become a `Cli`.
struct Values {
  bool all = false;
  std::string output = "bramix-report";
  bool open = false;
  std::vector<std::string> help_topics;
};

// The deepest selected subcommand (or `app` itself) and the name prefix for its usage line.
std::pair<const CLI::App*, std::string> selected_app(const CLI::App& app) {
  const CLI::App* current = &app;
  std::string prefix;
  while (true) {
    const auto selected = current->get_subcommands();
    if (selected.empty()) {
      return {current, prefix};
    }
    prefix += prefix.empty() ? current->get_name() : " " + current->get_name();
    current = selected.front();
  }
}

// The error line, the usage of the command in error and the hint, as the parser words them.
std::string usage_error_text(const CLI::App* app, const CLI::Error& e) {
  const auto [failed, prefix] = selected_app(*app);
  const std::string name = prefix.empty() ? failed->get_name() : prefix + " " + failed->get_name();
  std::string text = std::string("error: ") + e.what() + "\n\n";
  if (const auto* formatter = dynamic_cast<const CLI::Formatter*>(failed->get_formatter().get())) {
    text += formatter->make_usage(failed, name);
  }
  text += "\nRun with --help for more information.\n";
  return text;
}

// Adds a hidden -V/--version that rejects the request: the version belongs to the top level.
void reject_version(CLI::App& sub) {
  sub.add_flag_callback(
         "-V,--version", [] { throw CLI::ExtrasError(std::vector<std::string>{"-V"}); }, "")
      ->group("")
      ->configurable(false);
}

// Splits `value` at every ",", keeping empty pieces.
std::vector<std::string> split_commas(const std::string& value) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = value.find(',', start);
    if (comma == std::string::npos) {
      pieces.push_back(value.substr(start));
      return pieces;
    }
    pieces.push_back(value.substr(start, comma - start));
    start = comma + 1;
  }
}

// Every value of a list option in command-line order, each split at ","; absent when never given.
std::optional<std::vector<std::string>> list_values(const CLI::App& app, const std::string& name) {
  const CLI::Option* option = app.get_option(name);
  if (option->count() == 0) {
    return std::nullopt;
  }
  std::vector<std::string> values;
  for (const auto& raw : option->results()) {
    for (auto& piece : split_commas(raw)) {
      values.push_back(std::move(piece));
    }
  }
  return values;
}

// An option taking one value per occurrence, repeatable; the values are read raw (see
// `list_values`) so that empty pieces survive.
CLI::Option* add_list_option(CLI::App& app, const std::string& names, const std::string& value_name,
                             const std::string& help) {
  return app.add_option(names, help)
      ->type_name(value_name)
      ->expected(1)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

// Admits a `--format` value when each of its comma-separated pieces is one of the four names.
CLI::Validator format_validator() {
  std::string names = "{";
  for (const auto& name : FORMAT_NAMES) {
    names += (names.size() > 1 ? "," : "") + name;
  }
  names += "}";
  return CLI::Validator(
      [names](std::string& value) -> std::string {
        for (const auto& piece : split_commas(value)) {
          if (std::find(FORMAT_NAMES.begin(), FORMAT_NAMES.end(), piece) == FORMAT_NAMES.end()) {
            return "'" + piece + "' not in " + names;
          }
        }
        return "";
      },
      names);
}

// The parser takes an empty value after "--name=" as no value at all, and keeps the "=" of
// "-o=value" in the value; spell both as the option followed by a separate value argument.
void push_argument(std::vector<std::string>& out, const std::string& arg) {
  static const std::vector<std::string> VALUED = {"--only=", "--filter=", "--format=", "--output="};
  static const std::string SHORT_VALUED = "ofFO";
  if (std::find(VALUED.begin(), VALUED.end(), arg) != VALUED.end()) {
    out.push_back(arg.substr(0, arg.size() - 1));
    out.emplace_back();
  } else if (arg.size() >= 3 && arg[0] == '-' && SHORT_VALUED.find(arg[1]) != std::string::npos &&
             arg[2] == '=') {
    out.push_back(arg.substr(0, 2));
    out.push_back(arg.substr(3));
  } else {
    out.push_back(arg);
  }
}

// Declares the command line, binding every value into `values`.
void declare(CLI::App& app, Values& values) {
  app.name("bramix");
  app.description("Check and update dependencies across package managers");
  app.set_version_flag("-V,--version", std::string("bramix ") + VERSION, "Print version");
  app.set_help_flag("-h,--help", "Print help");
  app.failure_message(usage_error_text);
  // Options of the top level stay usable after a subcommand; subcommands inherit this.
  app.fallthrough();
  app.require_subcommand(0, 1);

  add_list_option(app, "-o,--only", "ONLY",
                  "Only check these specific package managers (cargo, docker, github-actions, "
                  "npm, pyproject, requirements)");
  add_list_option(app, "-f,--filter", "FILTER", "Filter to specific dependency names");

  CLI::App* check = app.add_subcommand("check", "Check for available dependency updates (default)");
  reject_version(*check);

  CLI::App* update =
      app.add_subcommand("update", "Interactively select and apply dependency updates");
  update->add_flag("-a,--all", values.all, "Update all without prompting")
      ->multi_option_policy(CLI::MultiOptionPolicy::Throw)
      ->disable_flag_override();
  reject_version(*update);

  CLI::App* list =
      app.add_subcommand("list", "List detected dependency files and their dependencies");
  reject_version(*list);

  CLI::App* report = app.add_subcommand("report", "Generate upgrade intelligence reports");
  add_list_option(*report, "-F,--format", "FORMAT", "Output formats (text, markdown, html, pdf)")
      ->check(format_validator())
      ->default_str("markdown");
  report->add_option("-O,--output", values.output, "Output path: file stem (default) or directory")
      ->type_name("OUTPUT")
      ->multi_option_policy(CLI::MultiOptionPolicy::Throw)
      ->capture_default_str();
  report->add_flag("--open", values.open, "Open the generated report in your default browser/app")
      ->multi_option_policy(CLI::MultiOptionPolicy::Throw)
      ->disable_flag_override();
  reject_version(*report);

  CLI::App* help =
      app.add_subcommand("help", "Print this message or the help of the given subcommand(s)");
  help->add_option("subcommand", values.help_topics, "Print help for the subcommand(s)")
      ->type_name("COMMAND");
  reject_version(*help);
}

// What the `help` subcommand prints: the top-level help or that of the named subcommand.
std::expected<std::string, std::string>
help_subcommand_text(const CLI::App& app, const std::vector<std::string>& topics) {
  if (topics.empty()) {
    // The top level's own help, not that of the selected `help` subcommand.
    return app.get_formatter()->make_help(&app, app.get_name(), CLI::AppFormatMode::Normal);
  }
  if (topics.size() == 1) {
    for (const CLI::App* sub : app.get_subcommands({})) {
      if (sub->get_name() == topics.front()) {
        return sub->help(app.get_name());
      }
    }
  }
  std::string names;
  for (const auto& topic : topics) {
    names += (names.empty() ? "" : " ") + topic;
  }
  return std::unexpected("unrecognized subcommand '" + names + "'");
}

Cli to_cli(const CLI::App& app, const Values& values) {
  Cli cli;
  cli.only = list_values(app, "--only");
  cli.filter = list_values(app, "--filter");
  const auto selected = app.get_subcommands();
  if (selected.empty()) {
    return cli;
  }
  const std::string& name = selected.front()->get_name();
  if (name == "check") {
    cli.command = CheckCommand{};
  } else if (name == "update") {
    cli.command = UpdateCommand{.all = values.all};
  } else if (name == "list") {
    cli.command = ListCommand{};
  } else if (name == "report") {
    ReportCommand report{.format = {}, .output = values.output, .open = values.open};
    report.output_named = selected.front()->count("--output") > 0;
    for (const auto& format :
         list_values(*selected.front(), "--format").value_or(std::vector<std::string>{})) {
      report.format.push_back(format_from_name(format));
    }
    if (report.format.empty()) {
      report.format.push_back(ReportFormat::Markdown);
    }
    cli.command = std::move(report);
  }
  return cli;
}

} // namespace

namespace cli {

std::expected<Cli, ParseExit> try_parse(const std::vector<std::string>& args) {
  CLI::App app;
  Values values;
  declare(app, values);

  std::ostringstream out;
  std::ostringstream err;
  const auto exit_with = [&](const CLI::Error& e) {
    const int code = app.exit(e, out, err);
    return std::unexpected(ParseExit{code == 0 ? 0 : 2, out.str(), err.str()});
  };

  try {
    // The program path is not an argument; the parser takes the rest last-first.
    std::vector<std::string> rest;
    // No command takes positional values, so anything after "--" is unexpected (the parser
    // would drop a subcommand name there silently).
    std::vector<std::string> after_options;
    bool options_ended = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
      if (!text::is_valid_utf8(args[i])) {
        throw InvalidUtf8Error();
      }
      if (options_ended) {
        after_options.push_back(args[i]);
      } else if (args[i] == "--") {
        options_ended = true;
      } else {
        push_argument(rest, args[i]);
      }
    }
    if (!after_options.empty()) {
      // The error lists its arguments last-first, as the parser keeps them.
      std::reverse(after_options.begin(), after_options.end());
      throw CLI::ExtrasError(after_options);
    }
    std::reverse(rest.begin(), rest.end());
    app.parse(rest);
  } catch (const CLI::ParseError& e) {
    return exit_with(e);
  }

  if (app.got_subcommand("help")) {
    auto text = help_subcommand_text(app, values.help_topics);
    if (!text) {
      return exit_with(CLI::ExtrasError(text.error(), CLI::ExitCodes::ExtrasError));
    }
    return std::unexpected(ParseExit{0, *text, ""});
  }
  return to_cli(app, values);
}

} // namespace cli

Cli Cli::parse(int argc, char** argv) {
  std::vector<std::string> args;
  args.reserve(static_cast<std::size_t>(argc > 0 ? argc : 0));
  for (int i = 0; i < argc; ++i) {
    args.emplace_back(argv[i]);
  }
  auto parsed = cli::try_parse(args);
  if (parsed) {
    return std::move(*parsed);
  }
  std::fputs(parsed.error().out.c_str(), stdout);
  std::fputs(parsed.error().err.c_str(), stderr);
  std::fflush(stdout);
  std::exit(parsed.error().status);
}

} // namespace bramix
