#include "report/output.hpp"

#include "platform/async/interrupt.hpp"
#include "platform/browser.hpp"
#include "platform/fs.hpp"
#include "platform/text.hpp"
#include "report/pdf.hpp"
#include "report/render.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <system_error>

namespace bramix::report {

namespace fs = std::filesystem;

namespace {

struct FormatNames {
  std::string_view extension;
  std::string_view file_name;
};

// Indexed by `ReportFormat`.
constexpr std::array<FormatNames, 4> FORMAT_NAMES = {{{"txt", "bramix-report.txt"},
                                                      {"md", "bramix-report.md"},
                                                      {"html", "bramix-report.html"},
                                                      {"pdf", "bramix-report.pdf"}}};

// The text after the last dot of the final component, unless the component is "..", or "."
// or that dot is its first character; an ending dot gives an empty extension.
std::optional<std::string> extension_of(const fs::path& path) {
  std::string name = path.filename().string();
  if (name.empty() || name == "." || name == "..")
    return std::nullopt;
  auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0)
    return std::nullopt;
  return name.substr(dot + 1);
}

// `path` with its extension replaced by `ext` (added when it has none); unchanged when it has
// no final component to carry one.
fs::path with_extension(const fs::path& path, std::string_view ext) {
  std::string name = path.filename().string();
  if (name.empty() || name == "." || name == "..")
    return path;
  if (auto old = extension_of(path))
    name.resize(name.size() - old->size() - 1);
  return path.parent_path() / (name + "." + std::string(ext));
}

std::vector<ReportFormat> without_repeats(const std::vector<ReportFormat>& formats) {
  std::vector<ReportFormat> kept;
  for (auto f : formats)
    if (std::find(kept.begin(), kept.end(), f) == kept.end())
      kept.push_back(f);
  return kept;
}

Error failed(std::string_view what, const fs::path& path, Error cause) {
  return std::move(cause).context(fmt::format("failed to {} {}", what, display_path(path)));
}

Result<> make_directories(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  // An existing directory is fine; create_directories reports a file in the way as an error.
  if (ec)
    return fail(failed("create", dir, fs_util::os_error(ec)));
  return {};
}

Result<std::string> render(const UpgradeReport& report, ReportFormat format) {
  switch (format) {
  case ReportFormat::Text:
    return render_text(report);
  case ReportFormat::Markdown:
    return render_markdown(report);
  case ReportFormat::Html:
    return render_html(report);
  case ReportFormat::Pdf:
    return render_pdf(report);
  }
  return render_text(report);
}

// One format rendered and written beside `path`, its parent directory created first.
Result<fs_util::StagedFile> stage(const UpgradeReport& report, ReportFormat format,
                                  const fs::path& path) {
  if (auto parent = path.parent_path(); !parent.empty())
    if (auto made = make_directories(parent); !made)
      return std::unexpected(std::move(made.error()));
  auto content = render(report, format);
  if (!content)
    return std::unexpected(std::move(content.error()));
  auto file = fs_util::StagedFile::write(path, *content);
  if (!file)
    return fail(failed("write", path, std::move(file.error())));
  return file;
}

} // namespace

std::string_view extension(ReportFormat format) {
  return FORMAT_NAMES[static_cast<std::size_t>(format)].extension;
}

std::string_view file_name(ReportFormat format) {
  return FORMAT_NAMES[static_cast<std::size_t>(format)].file_name;
}

std::string display_path(const fs::path& path) {
  return text::lossy_utf8(path.native());
}

Result<std::vector<fs::path>> report_paths(const std::vector<ReportFormat>& formats,
                                           const std::string& output, OutputChoice choice) {
  const auto kept = without_repeats(formats);
  const fs::path out = output;
  std::vector<fs::path> paths;
  std::error_code ec;
  const bool directory = choice == OutputChoice::Named
                             ? fs::is_directory(out, ec)
                             : fs::is_directory(fs::symlink_status(out, ec));
  if ((!output.empty() && output.back() == '/') || directory) {
    if (auto made = make_directories(out); !made)
      return std::unexpected(std::move(made.error()));
    for (auto f : kept)
      paths.push_back(out / file_name(f));
  } else if (kept.size() == 1) {
    paths.push_back(extension_of(out) ? out : with_extension(out, extension(kept.front())));
  } else {
    for (auto f : kept)
      paths.push_back(with_extension(out, extension(f)));
  }
  return paths;
}

Result<std::vector<fs::path>> write_reports(const UpgradeReport& report,
                                            const std::vector<ReportFormat>& formats,
                                            const std::string& output, OutputChoice choice) {
  auto paths = report_paths(formats, output, choice);
  if (!paths)
    return paths;
  const auto kept = without_repeats(formats);
  // Every file is staged before any is put in place, so a failure on one leaves all the old
  // reports as they were and no temporary file behind.
  std::vector<fs_util::StagedFile> staged;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    auto file = stage(report, kept[i], (*paths)[i]);
    if (!file)
      return std::unexpected(std::move(file.error()));
    staged.push_back(std::move(*file));
    // A large report takes a while to render: an interrupt need not wait for the rest.
    async::interrupt::check();
  }
  for (std::size_t i = 0; i < staged.size(); ++i)
    if (auto committed = staged[i].commit(); !committed)
      return fail(failed("write", (*paths)[i], std::move(committed.error())));
  return paths;
}

bool open_best_effort(const std::vector<fs::path>& paths) {
  if (paths.empty())
    return false;
  auto chosen = std::find_if(paths.begin(), paths.end(), [](const fs::path& p) {
    return extension_of(p) == std::optional<std::string>("html");
  });
  if (chosen == paths.end())
    chosen = paths.begin();
  std::error_code ec;
  fs::path canonical = fs::canonical(*chosen, ec);
  if (ec)
    return false;
  if (browser::open_url(browser::file_url(canonical)))
    return true;
  // The fallback is a viewer like the others: started, never awaited.
  return browser::start_viewer({"xdg-open", canonical.string()});
}

} // namespace bramix::report
