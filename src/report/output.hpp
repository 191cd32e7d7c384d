#pragma once

#include "cli/cli.hpp"
#include "platform/error.hpp"
#include "report/records.hpp"

#include <cstdint>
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

// Who chose the output text. A directory that the user names is followed through symbolic
// links; the default is a directory only when it is a real one, since the scanned repository
// could have put a link under that name.
enum class OutputChoice : std::uint8_t { Named, Default };

// The path of each format, in the order of `formats` with repeats dropped. A directory output
// (ending in "/" or naming a directory) is created here; its failure is "failed to create {}".
Result<std::vector<std::filesystem::path>> report_paths(const std::vector<ReportFormat>& formats,
                                                        const std::string& output,
                                                        OutputChoice choice = OutputChoice::Named);

// Renders and writes every requested format (repeats dropped) under `output`, creating missing
// parent directories, and gives the written paths in format order. Every file is written under a
// temporary name first, each target name checked, and only then are all renamed into place, so
// a failure leaves every old report as it was. A symbolic link at a file's path is replaced,
// never written through. The first failure ends the call: "failed to create {}" for a
// directory, "failed to write {}" for a file, over the system error. An interrupt that comes
// while the files are staged ends the process between two of them, the staged ones removed.
Result<std::vector<std::filesystem::path>> write_reports(const UpgradeReport& report,
                                                         const std::vector<ReportFormat>& formats,
                                                         const std::string& output,
                                                         OutputChoice choice = OutputChoice::Named);

// Opens the first ".html" path, else the first path: in the browser, else with xdg-open. True
// when one of them took it; never fails and prints nothing.
bool open_best_effort(const std::vector<std::filesystem::path>& paths);

// A path for messages: bytes that are not UTF-8 replaced; control characters are left to the
// printer (`term::shown`), since error messages are escaped where they are shown.
std::string display_path(const std::filesystem::path& path);

} // namespace bramix::report
