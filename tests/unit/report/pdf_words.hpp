#pragma once

// The words of a PDF file with their boxes as poppler lays them out (`pdftotext -bbox`), to check
// where text lands on the page independently of how it was measured when typeset.

#include "platform/async/process.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace bramix::report::test {

struct PdfWord {
  int page = 0; // from 1
  double x_min = 0, x_max = 0;
  std::string text;
};

struct PdfWords {
  double page_width = 0;
  std::vector<PdfWord> words;
};

inline std::string unescape_xml(std::string text) {
  static const std::vector<std::pair<std::string, std::string>> ENTITIES = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
  for (const auto& [entity, character] : ENTITIES)
    for (auto at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1))
      text.replace(at, entity.size(), character);
  return text;
}

// Every word of every page, in reading order; the widest page's width.
inline PdfWords pdf_words(const std::filesystem::path& pdf) {
  PdfWords out;
  auto run = async::run_process_blocking({"pdftotext", "-bbox", pdf.string(), "-"});
  EXPECT_TRUE(run && run->exit_code == 0) << (run ? run->err : run.error().message());
  if (!run)
    return out;
  static const std::regex ITEM(
      "<page width=\"([0-9.]+)\"|<word xMin=\"([0-9.]+)\" yMin=\"[0-9.]+\" "
      "xMax=\"([0-9.]+)\" yMax=\"[0-9.]+\">([^<]*)</word>");
  int page = 0;
  for (std::sregex_iterator it(run->out.begin(), run->out.end(), ITEM), end; it != end; ++it) {
    const std::smatch& m = *it;
    if (m[1].matched) {
      ++page;
      out.page_width = std::max(out.page_width, std::stod(m[1]));
    } else {
      out.words.push_back({page, std::stod(m[2]), std::stod(m[3]), unescape_xml(m[4])});
    }
  }
  return out;
}

} // namespace bramix::report::test
