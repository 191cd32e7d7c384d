// One report with three plugin reports in all four formats against the golden files.
// BRAMIX_UPDATE_GOLDEN=1 rewrites the golden files instead of comparing.

#include "platform/async/process.hpp"
#include "report/pdf.hpp"
#include "report/render.hpp"
#include "unit/report/golden.hpp"
#include "unit/report/pdf_dump.hpp"
#include "unit/report/sample_report.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace bramix::report {
namespace {

namespace fs = std::filesystem;

// Anchored at BRAMIX_SOURCE_DIR, so the checked-in files are found whatever the working directory.
const fs::path GOLDEN = fs::path(BRAMIX_SOURCE_DIR) / "tests/e2e/fixtures/report/golden";

void compare_with_golden(const std::string& name, const std::string& actual) {
  test::compare_with_golden(GOLDEN / name, actual);
}

TEST(ReportGolden, TextMarkdownAndHtmlByteForByte) {
  const auto report = test::sample_report();
  compare_with_golden("report.txt", render_text(report));
  compare_with_golden("report.md", render_markdown(report));
  compare_with_golden("report.html", render_html(report));
}

TEST(ReportGolden, PdfAsTextAndAsObjectTree) {
  auto pdf = render_pdf(test::sample_report(), PdfId::Static);
  ASSERT_TRUE(pdf);
  compare_with_golden("report.pdf.objects", test::object_tree(*pdf));
  // The process id in the name keeps concurrent test runs from sharing one temporary PDF.
  const fs::path file =
      fs::temp_directory_path() / ("bramix-golden-" + std::to_string(::getpid()) + ".pdf");
  std::ofstream(file, std::ios::binary) << *pdf;
  // pdftotext must be on PATH; its "-" output argument sends the text to stdout, read back as
  // text->out.
  auto text = async::run_process_blocking({"pdftotext", file.string(), "-"});
  fs::remove(file);
  // The first check fails when the process cannot run; the next one fails when it runs but exits
  // nonzero.
  ASSERT_TRUE(text) << text.error().message();
  ASSERT_EQ(text->exit_code, 0) << text->err;
  compare_with_golden("report.pdf.txt", text->out);
}

} // namespace
} // namespace bramix::report
