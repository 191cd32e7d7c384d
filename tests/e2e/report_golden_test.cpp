// The report command on a tree with a Cargo, an npm and a GitHub Actions pair (and a container
// pair without candidates), in all four formats, against golden files. The generation time is
// the one thing that differs between runs: it is fixed before comparing.
// BRAMIX_UPDATE_GOLDEN=1 rewrites the golden files instead of comparing.

#include "e2e/support.hpp"
#include "platform/async/process.hpp"
#include "unit/report/golden.hpp"
#include "unit/report/pdf_dump.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace bramix::e2e {
namespace {

const fs::path FIXTURE = fs::path(BRAMIX_SOURCE_DIR) / "tests/e2e/fixtures/report";
const fs::path GOLDEN = FIXTURE / "three/expected";

// The Markdown report writes the underscores of the time escaped.
std::string fixed_time(const std::string& text) {
  static const std::regex TIME(
      "(SystemTime \\{ tv\\\\?_sec: )[0-9]+(, tv\\\\?_nsec: )[0-9]+( \\})");
  return std::regex_replace(text, TIME, "$011700000000$025$03");
}

TEST(ReportGoldenRun, ThreePluginsInAllFourFormats) {
  TempDir tree;
  TempDir bin;
  for (const char* at : {"Cargo.toml", "package.json", ".github/workflows/ci.yml"})
    tree.write(at, read_file(FIXTURE / "three/tree" / at));
  bin.write("cargo", "#!/bin/sh\ncat '" + (FIXTURE / "cargo/metadata.json").string() + "'\n");
  fs::permissions(bin.path() / "cargo", fs::perms::owner_all);
  FakeServer services(FIXTURE / "three/script.json");
  auto run = run_bramix(tree.path(), {"report", "-F", "text,markdown,html,pdf", "-O", "out/r"},
                        {{"BRAMIX_NPM_REGISTRY_URL", services.url()},
                         {"BRAMIX_CRATES_API_URL", services.url()},
                         {"BRAMIX_GITHUB_API_URL", services.url()},
                         {"BRAMIX_GIT_HOST_URL", services.url()},
                         {"PATH", bin.path().string() + ":/usr/bin:/bin"}});
  ASSERT_EQ(run.status, 0) << run.err;
  report::test::compare_with_golden(GOLDEN / "report.out", run.out);
  for (const char* ext : {"txt", "md", "html"})
    report::test::compare_with_golden(GOLDEN / (std::string("r.") + ext),
                                      fixed_time(tree.read(std::string("out/r.") + ext)));

  // The PDF as poppler reads it, and its objects with the streams decoded; the compressed
  // lengths follow the time's digits and are left out.
  const fs::path pdf = tree.path() / "out/r.pdf";
  auto text = async::run_process_blocking({"pdftotext", pdf.string(), "-"});
  ASSERT_TRUE(text && text->exit_code == 0);
  report::test::compare_with_golden(GOLDEN / "r.pdf.txt", fixed_time(text->out));
  std::string objects = report::test::object_tree(read_file(pdf));
  objects = std::regex_replace(objects, std::regex(" /Length [0-9]+"), "");
  report::test::compare_with_golden(GOLDEN / "r.pdf.objects", fixed_time(objects));
}

} // namespace
} // namespace bramix::e2e
