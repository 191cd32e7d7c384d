/*
 * Builds upgrade reports in two ways: the report command walks each discovered pair, checks and
 * filters its dependencies, analyses its candidates and writes the report in every requested
 * format, while the picker's report key takes the candidates already gathered and writes one HTML
 * file, then opens it. Both send each pair through `plugin_report` and stamp the report with
 * `generation_time_text`. Standard output is flushed before anything that draws on standard error,
 * so printed lines stay ahead of progress bars and analysis output.
 */
#include "main/report_flow.hpp"

#include "main/dep_table.hpp"
#include "main/discovery.hpp"
#include "platform/term/escape.hpp"
#include "platform/term/style.hpp"
#include "progress/progress.hpp"
#include "report/analysis.hpp"
#include "report/cargo_tree.hpp"
#include "report/output.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace bramix {

namespace {

// Writes the text as given, with no line feed added; callers end their own lines.
void print(const std::string& text) {
  std::fputs(text.c_str(), stdout);
}

std::string paint(std::string_view text, term::Style style) {
  return term::paint(text, {style});
}

// One pair's plugin report: its candidates analysed and the plugin's tree-wide findings.
async::Task<report::PluginReport> plugin_report(std::string label, DependencyList candidates,
                                                std::string name) {
  // The analysis is awaited first, then the plugin's findings; the two run one after the other.
  auto dependencies = co_await report::build_dependency_reports(std::move(candidates), name);
  auto findings = co_await report::plugin_security_findings(name);
  co_return report::PluginReport{std::move(label), std::move(findings), std::move(dependencies)};
}

// Called on the unfiltered check result, so look-ups that `--filter` would drop still count as
// failed.
std::size_t failed_lookups(const DependencyList& deps) {
  return static_cast<std::size_t>(
      std::count_if(deps.begin(), deps.end(), [](const Dependency& d) { return d.lookup_failed; }));
}

void print_written(std::size_t total, const std::vector<std::filesystem::path>& paths) {
  print(fmt::format("{} Generated report for {} upgrade candidates:\n",
                    paint("✓", term::Style::Green), total));
  for (const auto& path : paths)
    print(fmt::format("  - {}\n", term::shown(report::display_path(path))));
}

} // namespace

std::string generation_time_text() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  // The doubled braces are fmt's escape for literal braces: tv_sec 12 and tv_nsec 5 give
  // "SystemTime { tv_sec: 12, tv_nsec: 5 }".
  return fmt::format("SystemTime {{ tv_sec: {}, tv_nsec: {} }}", now.tv_sec, now.tv_nsec);
}

async::Task<Result<>> cmd_report(const std::filesystem::path& root, const NameList& only,
                                 const NameList& filter, const Config& config,
                                 const ReportCommand& command) {
  // A discovery error ends the command before any section header is printed.
  auto pairs = walk_all_plugin_dirs(root, only);
  if (!pairs)
    co_return fail(std::move(pairs.error()));
  // When discovery found nothing, that has already been said and the command succeeds without a
  // report.
  if (report_empty_discovery(*pairs))
    co_return Result<>{};

  std::vector<report::PluginReport> plugins;
  std::size_t total = 0;
  for (const auto& pair : *pairs) {
    const std::string label = plugin_label(*pair.plugin, pair.dir, root);
    print(section_header(label));
    auto checked = co_await pair.plugin->check_updates(pair.dir, config);
    if (!checked)
      co_return fail(std::move(checked.error()));
    // Failed look-ups are said as in the check flow: a pair whose look-ups all failed has no
    // candidate, and that is no success.
    std::size_t failed = failed_lookups(*checked);
    if (failed > 0)
      print(checked_line(checked->size(), failed));
    auto candidates = upgrade_candidates(apply_name_filter(std::move(*checked), filter));
    if (candidates.empty()) {
      // For example, 3 dependencies with 3 failed look-ups print the checked line but not this
      // success line.
      if (failed == 0)
        print(fmt::format("  {} No upgrade candidates for report.\n\n",
                          paint("✓", term::Style::Green)));
      continue;
    }
    // The sum over pairs of candidates left after filtering; it is the count `print_written`
    // shows.
    total += candidates.size();
    print(fmt::format("  {} Building detailed report for {} dependencies...\n",
                      paint("•", term::Style::Dim), candidates.size()));
    // The progress bars and the analysis draw on standard error: what is printed comes first.
    std::fflush(stdout);
    // `plugin_report` takes its arguments by value, so the label is copied and the name turned
    // into an owned string that outlives this loop turn.
    plugins.push_back(
        co_await plugin_report(label, std::move(candidates), std::string(pair.plugin->name())));
    print(fmt::format("  {} Done.\n\n", paint("✓", term::Style::Green)));
  }
  // Every pair had no candidates: nothing is written, and the command still succeeds.
  if (plugins.empty()) {
    print(paint("No upgradable dependencies found, so no report was generated.",
                term::Style::Yellow) +
          "\n");
    co_return Result<>{};
  }

  const report::UpgradeReport upgrade{generation_time_text(), std::move(plugins)};
  // `output_named` picks which output choice goes with `command.output`; on success the result
  // holds every path written.
  auto written = report::write_reports(upgrade, command.format, command.output,
                                       command.output_named ? report::OutputChoice::Named
                                                            : report::OutputChoice::Default);
  if (!written)
    co_return fail(std::move(written.error()));
  print_written(total, *written);
  // A failed open is only a warning; the reports are written and the command succeeds.
  if (command.open) {
    std::fflush(stdout);
    if (!report::open_best_effort(*written))
      print(fmt::format("{} Could not auto-open report. Open one of the paths above manually.\n",
                        paint("⚠", term::Style::Yellow)));
  }
  co_return Result<>{};
}

async::Task<Result<std::string>>
open_interactive_report_for_plugins(const CandidateList& candidates) {
  std::vector<report::PluginReport> plugins;
  std::size_t count = 0;
  // The bar advances once per pair, not per candidate, and is cleared afterwards so the picker's
  // drawing is not left with it.
  auto bar = progress::report_progress_bar(candidates.size());
  for (const auto& entry : candidates) {
    // The status counts candidates over all pairs, e.g. pairs with 2 and 3 give 5.
    count += entry.candidates.size();
    // The entry's candidates are copied: the list is const and stays with the picker.
    plugins.push_back(co_await plugin_report(entry.label, entry.candidates, entry.name));
    bar->inc();
  }
  bar->finish_and_clear();

  const report::UpgradeReport upgrade{generation_time_text(), std::move(plugins)};
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  // Clamped at 0 so a clock before the epoch never puts a minus sign in the file name.
  auto millis = std::max<std::int64_t>(
      0, std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count());
  auto written = report::write_reports(upgrade, {ReportFormat::Html},
                                       fmt::format("bramix-update-report-{}", millis));
  if (!written)
    co_return fail(std::move(written.error()));
  // Shown on the picker's terminal, like every other outside text there.
  const std::string first =
      written->empty() ? "" : term::escape_controls(report::display_path(written->front()));
  if (report::open_best_effort(*written))
    co_return fmt::format("{} opened upgrade report ({} candidates): {}",
                          paint("✓", term::Style::Green), count, first);
  co_return fmt::format("{} generated upgrade report ({} candidates): {} (auto-open failed)",
                        paint("⚠", term::Style::Yellow), count, first);
}

async::Task<Result<std::string>> run_picker_report(term::Writer& out,
                                                   const CandidateList& candidates) {
  if (auto written = out.write_line(
          fmt::format("  {} generating upgrade report...", paint("•", term::Style::Dim)));
      !written)
    co_return fail(std::move(written.error()));
  if (auto flushed = out.flush(); !flushed)
    co_return fail(std::move(flushed.error()));
  // A steady clock, so the elapsed time ignores wall-clock changes; it covers building, writing
  // and opening.
  const auto start = std::chrono::steady_clock::now();
  auto status = co_await open_interactive_report_for_plugins(candidates);
  if (!status)
    co_return fail(std::move(status.error()));
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - start)
                     .count();
  // A status of "opened upgrade report (5 candidates): path" and 1234 elapsed milliseconds give
  // that text followed by " (1234 ms)".
  co_return fmt::format("{} ({} ms)", *status, elapsed);
}

} // namespace bramix
