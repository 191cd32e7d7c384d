#pragma once

// Reads a PDF back with qpdf: its object tree as text (streams decoded, the trailer's ID left
// out) and the page objects, for comparing documents independently of their byte layout.

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <memory>
#include <string>
#include <vector>

namespace bramix::report::test {

// A document read from bytes; qpdf reads from the data in place, so both live together.
struct ReadPdf {
  std::string data;
  QPDF pdf;

  explicit ReadPdf(std::string bytes) : data(std::move(bytes)) {
    pdf.processMemoryFile("report.pdf", data.data(), data.size());
  }
};

inline std::unique_ptr<ReadPdf> read_pdf(const std::string& bytes) {
  return std::make_unique<ReadPdf>(bytes);
}

inline std::string object_tree(const std::string& bytes) {
  auto read = read_pdf(bytes);
  QPDF* pdf = &read->pdf;
  std::string out = "version " + pdf->getPDFVersion() + "\n";
  auto trailer = pdf->getTrailer();
  trailer.removeKey("/ID");
  out += "trailer " + trailer.unparse() + "\n";
  for (auto& object : pdf->getAllObjects()) {
    out += std::to_string(object.getObjectID()) + " " + std::to_string(object.getGeneration()) +
           " obj ";
    if (object.isStream()) {
      out += object.getDict().unparse() + "\nstream\n";
      auto data = object.getStreamData(qpdf_dl_generalized);
      out += std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
      out += "endstream\n";
    } else {
      out += object.unparseResolved() + "\n";
    }
  }
  return out;
}

// The decoded content of each page, in page order; empty for a page without contents.
inline std::vector<std::string> page_contents(const std::string& bytes) {
  auto read = read_pdf(bytes);
  QPDF* pdf = &read->pdf;
  std::vector<std::string> pages;
  for (auto& page : QPDFPageDocumentHelper(*pdf).getAllPages()) {
    auto contents = page.getObjectHandle().getKey("/Contents");
    if (!contents.isStream()) {
      pages.emplace_back();
      continue;
    }
    auto data = contents.getStreamData(qpdf_dl_generalized);
    pages.emplace_back(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
  }
  return pages;
}

} // namespace bramix::report::test
