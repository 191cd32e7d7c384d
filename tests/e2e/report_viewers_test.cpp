// Written reports opened by real viewers: the HTML page in headless Chromium, the PDF through
// poppler's pdftotext and pdftoppm. Only file:// pages; Chromium gets no way out to the network.

#include "e2e/support.hpp"
#include "platform/async/process.hpp"
#include "platform/browser.hpp"
#include "report/output.hpp"
#include "report/pdf.hpp"
#include "report/render.hpp"
#include "unit/report/sample_report.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

namespace bramix::e2e {
namespace {

// esbuild's ranges, as a delta line far longer than a PDF line.
constexpr const char* ESBUILD_CHANGE =
    "esbuild: ^0.18.0 || ^0.19.0 || ^0.20.0 || ^0.21.0 || ^0.22.0 || ^0.23.0 || ^0.24.0 -> "
    "^0.18.0 || ^0.19.0 || ^0.20.0 || ^0.21.0 || ^0.22.0 || ^0.23.0 || ^0.24.0 || ^0.25.0 || "
    "^0.26.0 || ^0.27.0 || ^0.28.0";

// The sample report and one more plugin report, long enough for a second PDF page.
report::UpgradeReport long_report() {
  auto upgrade = report::test::sample_report();
  report::PluginReport many{"pyproject (tools/ünï)", {}, {}};
  report::DependencyReport vite;
  vite.name = "vite";
  vite.current = "^5.0.0";
  vite.latest = "6.0.0";
  vite.semver_impact = "breaking";
  vite.supply_chain.changed = {ESBUILD_CHANGE};
  many.dependencies.push_back(vite);
  for (int i = 0; i < 12; ++i) {
    report::DependencyReport dep;
    dep.name = "package-" + std::to_string(i);
    dep.current = ">=1." + std::to_string(i);
    dep.latest = "2.0.0";
    dep.semver_impact = "breaking";
    dep.supply_chain.note = "Registry dependency data unavailable.";
    many.dependencies.push_back(dep);
  }
  upgrade.plugins.push_back(many);
  return upgrade;
}

// `count` lines of `text` from the first one that contains `start`; fewer when it ends first.
std::vector<std::string> lines_from(const std::string& text, std::string_view start,
                                    std::size_t count) {
  std::vector<std::string> lines;
  auto at = text.find(start);
  if (at == std::string::npos)
    return lines;
  at = text.rfind('\n', at) + 1; // npos + 1 is 0: the first line
  while (lines.size() < count && at < text.size()) {
    const auto end = std::min(text.find('\n', at), text.size());
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

std::size_t indent_of(const std::string& line) {
  return std::min(line.find_first_not_of(' '), line.size());
}

std::string trimmed(const std::string& line) {
  const std::size_t end = line.find_last_not_of(' ');
  return end == std::string::npos ? std::string()
                                  : line.substr(indent_of(line), end + 1 - indent_of(line));
}

async::ProcessOutput run(const std::vector<std::string>& argv) {
  auto done = async::run_process_blocking(argv);
  EXPECT_TRUE(done) << argv[0] << ": " << (done ? "" : done.error().message());
  return done ? *done : async::ProcessOutput{-1, "", "", std::nullopt};
}

TEST(ReportViewers, ChromiumRendersTheHeadingsAndLinks) {
  TempDir dir;
  TempDir profile;
  const fs::path page = dir.path() / "page #1" / "report.html";
  auto written =
      report::write_reports(report::test::sample_report(), {ReportFormat::Html}, page.string());
  ASSERT_TRUE(written);
  auto dom =
      run({"chromium", "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
           "--disable-background-networking", "--disable-component-update", "--disable-sync",
           "--disable-quic", "--proxy-server=127.0.0.1:9", "--host-resolver-rules=MAP * ~NOTFOUND",
           "--user-data-dir=" + profile.path().string(), "--dump-dom",
           browser::file_url(fs::canonical(page))});
  ASSERT_EQ(dom.exit_code, 0) << dom.err;
  const std::string& html = dom.out;
  EXPECT_NE(html.find("<title>bramix upgrade report</title>"), std::string::npos) << html;
  EXPECT_NE(html.find("<h1>bramix upgrade intelligence report</h1>"), std::string::npos);
  for (const char* heading :
       {"<h2>Cargo (crates/core)</h2>", "<h2>npm (web/café)</h2>",
        "<h2>GitHub Actions (.github/workflows)</h2>", "<h3>serde</h3>", "<h3>@scope/tool</h3>",
        "<h3>actions/checkout</h3>", "<h3>Security findings (full dependency tree)</h3>"})
    EXPECT_NE(html.find(heading), std::string::npos) << heading;
  // Every web address became one link; the "javascript:" address stayed text.
  std::regex anchor("<a href=\"(https?://[^\"]*)\" target=\"_blank\" rel=\"noopener noreferrer\">");
  auto links =
      std::distance(std::sregex_iterator(html.begin(), html.end(), anchor), std::sregex_iterator());
  EXPECT_EQ(links, 11);
  EXPECT_NE(html.find("href=\"https://react.dev/?from=bramix&amp;tab=&quot;changes&quot;\""),
            std::string::npos)
      << html;
  EXPECT_EQ(html.find("href=\"javascript"), std::string::npos);
  EXPECT_NE(html.find("<li>Repository: javascript:alert('x')</li>"), std::string::npos);
  EXPECT_NE(html.find("<li>Changed: &lt;tag&gt; &amp; \"quotes\": 1 -&gt; 2</li>"),
            std::string::npos);
}

TEST(ReportViewers, PopplerReadsThePagesTheWrappingAndTheTranscodedText) {
  TempDir dir;
  const auto upgrade = long_report();
  auto written = report::write_reports(upgrade, {ReportFormat::Pdf}, (dir.path() / "r").string());
  ASSERT_TRUE(written);
  const std::string pdf = (dir.path() / "r.pdf").string();
  const std::size_t lines = report::wrap_lines(report::render_text(upgrade)).size();
  const std::size_t pages = (lines + 54) / 55;
  ASSERT_GE(pages, 2u);

  auto text = run({"pdftotext", "-layout", pdf, "-"});
  ASSERT_EQ(text.exit_code, 0) << text.err;
  // One form feed after each page.
  EXPECT_EQ(static_cast<std::size_t>(std::count(text.out.begin(), text.out.end(), '\f')), pages);
  for (const char* shown : {"== npm (web/café) ==", "== pyproject (tools/ünï) ==",
                            "- react: ^17.0.2 -> 18.2.0 (breaking)"})
    EXPECT_NE(text.out.find(shown), std::string::npos) << shown << "\n" << text.out;
  // The long link line was re-flowed: its words single-spaced, then the address, too wide for
  // one line, cut across two so that all of it is on the page. The long delta line was
  // re-flowed at its spaces. Every piece stands as far in as the line did, under its entry.
  const std::vector<std::string> link = lines_from(text.out, "- npm package:\n", 3);
  ASSERT_EQ(link.size(), 3u) << text.out;
  EXPECT_EQ(trimmed(link[1]) + trimmed(link[2]),
            "https://www.npmjs.com/package/@scope/tool?activeTab=versions&source=a-very-long-query-"
            "value-that-pushes-this-line-past-the-wrap-limit-of-a-pdf-page-line-and-keeps-going-"
            "beyond-it");
  const std::vector<std::string> delta = lines_from(text.out, "- changed: esbuild", 3);
  ASSERT_EQ(delta.size(), 3u) << text.out;
  EXPECT_EQ(trimmed(delta[0]) + " " + trimmed(delta[1]) + " " + trimmed(delta[2]),
            std::string("- changed: ") + ESBUILD_CHANGE);
  for (const auto* piece : {&link, &delta}) {
    EXPECT_GT(indent_of((*piece)[0]), 0u) << (*piece)[0];
    for (const std::string& line : *piece)
      EXPECT_EQ(indent_of(line), indent_of((*piece)[0])) << line << "\n" << text.out;
  }

  auto images = run({"pdftoppm", "-r", "50", "-gray", pdf, (dir.path() / "page").string()});
  ASSERT_EQ(images.exit_code, 0) << images.err;
  std::size_t count = 0;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    if (entry.path().extension() != ".pgm")
      continue;
    ++count;
    // Each page shows text: some pixels past the image header are dark.
    std::ifstream in(entry.path(), std::ios::binary);
    std::string image{std::istreambuf_iterator<char>(in), {}};
    EXPECT_GT(std::count_if(image.begin() + 20, image.end(),
                            [](char c) { return static_cast<unsigned char>(c) < 128; }),
              100)
        << entry.path();
  }
  EXPECT_EQ(count, pages);
}

} // namespace
} // namespace bramix::e2e
