#include "report/pdf.hpp"

#include "platform/text.hpp"
#include "report/render.hpp"

#include <qpdf/Buffer.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/Pl_String.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <array>
#include <exception>
#include <optional>

namespace bramix::report {

namespace {

using Handle = QPDFObjectHandle;

// The code points Windows-1252 puts at 0x80 to 0x9F; 0 where it has none.
constexpr std::array<char32_t, 32> CP1252_HIGH = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Decodes the well-formed UTF-8 sequence at `i`, advancing past it; nothing (and one byte
// consumed) when none starts there.
std::optional<char32_t> next_code_point(std::string_view s, std::size_t& i) {
  auto lead = static_cast<unsigned char>(s[i]);
  std::size_t length = lead < 0x80             ? 1
                       : (lead & 0xE0) == 0xC0 ? 2
                       : (lead & 0xF0) == 0xE0 ? 3
                       : (lead & 0xF8) == 0xF0 ? 4
                                               : 0;
  if (length == 0 || i + length > s.size() || !text::is_valid_utf8(s.substr(i, length))) {
    ++i;
    return std::nullopt;
  }
  char32_t c = length == 1 ? lead : lead & (0x7Fu >> length);
  for (std::size_t k = 1; k < length; ++k)
    c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3Fu);
  i += length;
  return c;
}

// Helvetica's advance widths in thousandths of the font size, for the WinAnsiEncoding codes 32
// to 255 in code order, from Adobe's metrics of the standard font (the ones PDF viewers lay it
// out with); the codes the encoding leaves unused show a bullet.
// clang-format off
constexpr std::array<std::uint16_t, 224> HELVETICA_WIDTHS = {
     278,  278,  355,  556,  556,  889,  667,  191,  333,  333,  389,  584,  278,  333,  278,  278,  // 20
     556,  556,  556,  556,  556,  556,  556,  556,  556,  556,  278,  278,  584,  584,  584,  556,  // 30
    1015,  667,  667,  722,  722,  667,  611,  778,  722,  278,  500,  667,  556,  833,  722,  778,  // 40
     667,  778,  722,  667,  611,  722,  667,  944,  667,  667,  611,  278,  278,  278,  469,  556,  // 50
     333,  556,  556,  500,  556,  556,  278,  556,  556,  222,  222,  500,  222,  833,  556,  556,  // 60
     556,  556,  333,  500,  278,  556,  500,  722,  500,  500,  500,  334,  260,  334,  584,  350,  // 70
     556,  350,  222,  556,  333, 1000,  556,  556,  333, 1000,  667,  333, 1000,  350,  611,  350,  // 80
     350,  222,  222,  333,  333,  350,  556, 1000,  333, 1000,  500,  333,  944,  350,  500,  667,  // 90
     278,  333,  556,  556,  556,  556,  260,  556,  333,  737,  370,  556,  584,  333,  737,  333,  // A0
     400,  584,  333,  333,  333,  556,  537,  278,  333,  333,  365,  556,  834,  834,  834,  611,  // B0
     667,  667,  667,  667,  667,  667, 1000,  722,  667,  667,  667,  667,  278,  278,  278,  278,  // C0
     722,  722,  778,  778,  778,  778,  778,  584,  778,  722,  722,  722,  722,  667,  667,  611,  // D0
     556,  556,  556,  556,  556,  556,  889,  500,  556,  556,  556,  556,  278,  278,  278,  278,  // E0
     556,  556,  556,  556,  556,  556,  556,  584,  611,  556,  556,  556,  556,  500,  556,  500,  // F0
};
// clang-format on

// The room between the margins, in thousandths of the font size: 595 pt less 36 pt each side, at
// 10 pt.
constexpr unsigned LINE_WIDTH = (595 - 2 * 36) * 1000 / 10;

unsigned glyph_width(unsigned char code) {
  // A code below 32 has no glyph; counting it as a space keeps the measure on the safe side.
  return code < 32 ? HELVETICA_WIDTHS[0] : HELVETICA_WIDTHS[code - 32];
}

char win_ansi_byte(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
    return static_cast<char>(c);
  for (std::size_t k = 0; k < CP1252_HIGH.size(); ++k)
    if (CP1252_HIGH[k] == c)
      return static_cast<char>(0x80 + k);
  return '?';
}

// The width of the character at `i` as typeset, advancing past it (one byte when no well-formed
// UTF-8 sequence starts there, as `to_win_ansi` reads it).
unsigned character_width(std::string_view s, std::size_t& i) {
  std::optional<char32_t> c = next_code_point(s, i);
  return glyph_width(static_cast<unsigned char>(c ? win_ansi_byte(*c) : '?'));
}

bool fits_on_a_line(std::size_t bytes, unsigned width) {
  return bytes <= PDF_WRAP_LIMIT && width <= LINE_WIDTH;
}

// Cuts a word too long for a line into pieces that each fit one, at character boundaries; every
// piece but the last goes to `out`, the last is returned.
std::string break_word(std::string_view word, std::vector<std::string>& out) {
  std::size_t start = 0;
  unsigned width = 0;
  for (std::size_t i = 0; i < word.size();) {
    std::size_t next = i;
    const unsigned w = character_width(word, next);
    if (i > start && !fits_on_a_line(next - start, width + w)) {
      out.emplace_back(word.substr(start, i - start));
      start = i;
      width = 0;
    }
    width += w;
    i = next;
  }
  return std::string(word.substr(start));
}

// One line re-flowed into lines that each fit between the margins and hold at most the wrap
// limit's bytes.
void reflow(std::string_view line, std::vector<std::string>& out) {
  const unsigned space = glyph_width(' ');
  std::string current;
  unsigned width = 0;
  for (auto word : text::split_whitespace(line)) {
    const unsigned w = typeset_width(word);
    if (!current.empty() && fits_on_a_line(current.size() + 1 + word.size(), width + space + w)) {
      current += ' ';
      current += word;
      width += space + w;
      continue;
    }
    if (!current.empty())
      out.push_back(std::move(current));
    current = fits_on_a_line(word.size(), w) ? std::string(word) : break_word(word, out);
    width = typeset_width(current);
  }
  if (!current.empty())
    out.push_back(std::move(current));
}

// The content operations of one page: the font, the leading, the first baseline and one
// shown string per line.
std::string page_content(const std::vector<std::string>& lines, std::size_t first,
                         std::size_t count) {
  std::string ops = "BT\n/F1 10.0 Tf\n14.0 TL\n36.0 806.0 Td\n";
  for (std::size_t k = 0; k < count; ++k) {
    if (k > 0)
      ops += "T*\n";
    ops += pdf_literal(to_win_ansi(lines[first + k]));
    ops += " Tj\n";
  }
  ops += "ET\n";
  return ops;
}

// A page's content stream, Flate-compressed as it is made: the document holds every page until
// it is written, and a report of a million lines would otherwise hold its text once more.
Handle compressed_stream(QPDF& pdf, const std::string& content) {
  std::string compressed;
  Pl_String sink("page", nullptr, compressed);
  Pl_Flate flate("page", &sink, Pl_Flate::a_deflate);
  flate.write(reinterpret_cast<const unsigned char*>(content.data()), content.size());
  flate.finish();
  Handle stream = pdf.newStream();
  stream.replaceStreamData(compressed, Handle::newName("/FlateDecode"), Handle::newNull());
  return stream;
}

Handle media_box() {
  Handle box = Handle::newArray();
  for (int v : {0, 0, 595, 842})
    box.appendItem(Handle::newInteger(v));
  return box;
}

Handle page_dictionary(const Handle& pages, const Handle& font,
                       const std::optional<Handle>& contents) {
  Handle fonts = Handle::newDictionary();
  fonts.replaceKey("/F1", font);
  Handle resources = Handle::newDictionary();
  resources.replaceKey("/Font", fonts);
  Handle page = Handle::newDictionary();
  page.replaceKey("/Type", Handle::newName("/Page"));
  page.replaceKey("/Parent", pages);
  page.replaceKey("/MediaBox", media_box());
  if (contents)
    page.replaceKey("/Contents", *contents);
  page.replaceKey("/Resources", resources);
  return page;
}

// Takes the lines, and frees each page's lines once the page holds them: a report of a million
// lines is not kept twice over while the document is written.
std::string build_document(std::vector<std::string> lines, PdfId id) {
  QPDF pdf;
  pdf.emptyPDF();
  Handle pages = Handle::newReserved(&pdf);
  Handle font = Handle::newDictionary();
  font.replaceKey("/Type", Handle::newName("/Font"));
  font.replaceKey("/Subtype", Handle::newName("/Type1"));
  font.replaceKey("/BaseFont", Handle::newName("/Helvetica"));
  font.replaceKey("/Encoding", Handle::newName("/WinAnsiEncoding"));
  font = pdf.makeIndirectObject(font);

  Handle kids = Handle::newArray();
  for (std::size_t first = 0; first < lines.size(); first += PDF_LINES_PER_PAGE) {
    std::size_t count = std::min(PDF_LINES_PER_PAGE, lines.size() - first);
    Handle contents = compressed_stream(pdf, page_content(lines, first, count));
    kids.appendItem(pdf.makeIndirectObject(page_dictionary(pages, font, contents)));
    for (std::size_t k = first; k < first + count; ++k)
      std::string().swap(lines[k]);
  }
  if (lines.empty())
    kids.appendItem(pdf.makeIndirectObject(page_dictionary(pages, font, std::nullopt)));
  std::vector<std::string>().swap(lines);

  Handle tree = Handle::newDictionary();
  tree.replaceKey("/Type", Handle::newName("/Pages"));
  tree.replaceKey("/Kids", kids);
  tree.replaceKey("/Count", Handle::newInteger(kids.getArrayNItems()));
  pdf.replaceReserved(pages, tree);
  Handle catalog = Handle::newDictionary();
  catalog.replaceKey("/Type", Handle::newName("/Catalog"));
  catalog.replaceKey("/Pages", pages);
  pdf.getTrailer().replaceKey("/Root", pdf.makeIndirectObject(catalog));

  // Written straight into the string returned, not into a buffer copied twice on the way out.
  std::string document;
  Pl_String sink("document", nullptr, document);
  QPDFWriter writer(pdf);
  writer.setOutputPipeline(&sink);
  writer.forcePDFVersion("1.5");
  writer.setCompressStreams(true);
  writer.setStreamDataMode(qpdf_s_compress);
  if (id == PdfId::Static)
    writer.setStaticID(true);
  writer.write();
  return document;
}

} // namespace

unsigned typeset_width(std::string_view line) {
  unsigned width = 0;
  for (std::size_t i = 0; i < line.size();)
    width += character_width(line, i);
  return width;
}

std::vector<std::string> wrap_lines(std::string_view text) {
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  // Line by line as `text::split_lines` cuts them, without a list of all the lines first.
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (end != std::string_view::npos && line.ends_with('\r'))
      line.remove_suffix(1);
    if (fits_on_a_line(line.size(), typeset_width(line)))
      out.emplace_back(line);
    else
      reflow(line, out);
  }
  return out;
}

std::string to_win_ansi(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    auto c = next_code_point(utf8, i);
    out += c ? win_ansi_byte(*c) : '?';
  }
  return out;
}

std::string pdf_literal(std::string_view bytes) {
  std::string out = "(";
  for (char c : bytes) {
    if (c == '\\' || c == '(' || c == ')')
      out += '\\';
    // A bare carriage return would be read back as a line feed.
    if (c == '\r') {
      out += "\\r";
      continue;
    }
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  out += ')';
  return out;
}

namespace {

Result<std::string> document_of_lines(std::vector<std::string> lines, PdfId id) {
  try {
    return build_document(std::move(lines), id);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

} // namespace

Result<std::string> pdf_from_text(std::string_view text, PdfId id) {
  return document_of_lines(wrap_lines(text), id);
}

Result<std::string> render_pdf(const UpgradeReport& report, PdfId id) {
  // The text is dropped once wrapped, before the document is built.
  std::vector<std::string> lines = wrap_lines(render_text(report));
  return document_of_lines(std::move(lines), id);
}

} // namespace bramix::report
