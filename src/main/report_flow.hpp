#pragma once

#include "cli/cli.hpp"
#include "config/config.hpp"
#include "main/flows.hpp"
#include "main/picker.hpp"
#include "platform/async/task.hpp"
#include "platform/error.hpp"
#include "platform/term/writer.hpp"
#include "report/records.hpp"

#include <filesystem>
#include <string>

namespace bramix {

// Per pair: header, check, `--filter`, and for a pair with candidates the analysis and its
// findings; then the report in every requested format, the list of written paths, and with
// `open` one of them opened.
async::Task<Result<>> cmd_report(const std::filesystem::path& root, const NameList& only,
                                 const NameList& filter, const Config& config,
                                 const ReportCommand& command);

// The picker's report key: "generating" on the picker's terminal, then the report of every pair
// in `candidates` as one HTML file, opened; the status line for the picker, with the elapsed
// milliseconds. Write errors end it.
async::Task<Result<std::string>> run_picker_report(term::Writer& out,
                                                   const CandidateList& candidates);

// Builds, writes and opens the picker's report; the status text without the elapsed time.
async::Task<Result<std::string>>
open_interactive_report_for_plugins(const CandidateList& candidates);

// "SystemTime { tv_sec: {s}, tv_nsec: {ns} }" for the wall clock now.
std::string generation_time_text();

} // namespace bramix
