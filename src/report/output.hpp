#pragma once

#include "cli/cli.hpp"
#include "platform/error.hpp"
#include "report/records.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// Report files: where each format goes, writing them, and opening one for the user.
namespace bramix::report {

// "txt", "md", "html", "pdf": the extension of a format's file when the output is a stem.
std::string_view extension(ReportFormat format);

// "bramix-report.{extension}": the format's file name inside a directory output.
std::string_view file_name(ReportFormat format);

// The path of each format, in the order of `formats` with repeats dropped. A directory output
// (ending in "/" or naming a directory) is created here; its failure is "failed to create {}".
Result<std::vector<std::filesystem::path>> report_paths(const std::vector<ReportFormat>& formats,
                                                        const std::string& output);

// Renders and writes every requested format (repeats dropped) under `output`, creating missing
// parent directories, and gives the written paths in format order. Each file is replaced all at
// once, so a failure never leaves a half-written report. The first failure ends the call:
// "failed to create {}" for a directory, "failed to write {}" for a file, over the system error.
Result<std::vector<std::filesystem::path>> write_reports(const UpgradeReport& report,
                                                         const std::vector<ReportFormat>& formats,
                                                         const std::string& output);

// Opens the first ".html" path, else the first path: in the browser, else with xdg-open. True
// when one of them took it; never fails and prints nothing.
bool open_best_effort(const std::vector<std::filesystem::path>& paths);

// A path for messages: bytes that are not UTF-8 replaced.
std::string display_path(const std::filesystem::path& path);

} // namespace bramix::report
