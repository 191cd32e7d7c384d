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

// The leading spaces a re-flowed line keeps on each of its pieces, so that a wrapped entry stays
// under its heading instead of reading as a new one: all of them, unless they would leave less
// than half a line for the words.
std::string_view kept_indent(std::string_view line) {
  std::string_view indent = line.substr(0, std::min(line.find_first_not_of(' '), line.size()));
  return indent.size() <= PDF_WRAP_LIMIT / 2 ? indent : std::string_view();
}

// The wrapped lines of a text, made one at a time as the pages take them, so that only the
// text and the line being made are held, never every line at once. A line that fits is kept as
// it is; a longer one is re-flowed word by word behind its indentation, and a word too long for
// a line of its own is cut at character boundaries.
class LineWrapper {
public:
  explicit LineWrapper(std::string_view text) : rest_(text) {}

  // The next wrapped line; nothing once the text is used up.
  std::optional<std::string> next() {
    for (;;) {
      if (auto line = next_reflowed())
        return line;
      if (rest_.empty())
        return std::nullopt;
      std::string_view line = next_text_line();
      if (fits_on_a_line(line.size(), typeset_width(line)))
        return std::string(line);
      words_ = line;
      indent_ = kept_indent(line);
      indent_width_ = typeset_width(indent_);
    }
  }

private:
  // The next line as `text::split_lines` cuts them.
  std::string_view next_text_line() {
    const std::size_t end = rest_.find('\n');
    std::string_view line = rest_.substr(0, end);
    rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end + 1);
    if (end != std::string_view::npos && line.ends_with('\r'))
      line.remove_suffix(1);
    return line;
  }

  // The next word of the line being re-flowed, as `text::split_whitespace` cuts them; empty at
  // its end.
  std::string_view next_word() {
    while (auto n = text::leading_space_length(words_))
      words_.remove_prefix(n);
    std::size_t end = 0;
    while (end < words_.size() && text::leading_space_length(words_.substr(end)) == 0)
      ++end;
    std::string_view word = words_.substr(0, end);
    words_.remove_prefix(end);
    return word;
  }

  // The next line of the text line being re-flowed; nothing once all its words are placed.
  std::optional<std::string> next_reflowed() {
    const unsigned space = glyph_width(' ');
    for (;;) {
      if (!word_.empty()) {
        if (auto piece = place_word())
          return piece;
        continue;
      }
      std::string_view word = next_word();
      if (word.empty())
        return current_.empty() ? std::nullopt : std::optional(take_current());
      const unsigned w = typeset_width(word);
      if (!current_.empty() && fits(current_.size() + 1 + word.size(), width_ + space + w)) {
        current_ += ' ';
        current_ += word;
        width_ += space + w;
        continue;
      }
      word_ = word;
      if (!current_.empty())
        return take_current();
    }
  }

  // Starts the current (empty) line with the pending word, or, when the word does not fit a
  // line, cuts off and returns the longest first piece that does.
  std::optional<std::string> place_word() {
    unsigned width = 0;
    for (std::size_t i = 0; i < word_.size();) {
      std::size_t next = i;
      const unsigned w = character_width(word_, next);
      if (i > 0 && !fits(next, width + w)) {
        std::string piece(indent_);
        piece += word_.substr(0, i);
        word_.remove_prefix(i);
        return piece;
      }
      width += w;
      i = next;
    }
    current_ = word_;
    width_ = width;
    word_ = {};
    return std::nullopt;
  }

  // Whether words of these bytes and width fit behind the indentation.
  bool fits(std::size_t bytes, unsigned width) const {
    return fits_on_a_line(indent_.size() + bytes, indent_width_ + width);
  }

  std::string take_current() {
    std::string line(indent_);
    line += current_;
    current_.clear();
    width_ = 0;
    return line;
  }

  std::string_view rest_;   // the text after the line being re-flowed
  std::string_view words_;  // the unread part of the line being re-flowed
  std::string_view word_;   // a word not yet placed, the rest of it when it is being cut
  std::string_view indent_; // the leading spaces every piece of that line starts with
  unsigned indent_width_ = 0;
  std::string current_; // the words of the re-flowed line being filled, and their width
  unsigned width_ = 0;
};

// The content operations of the next page: the font, the leading, the first baseline and one
// shown string for each of the next lines, as many as a page holds; nothing when no line is
// left.
std::optional<std::string> next_page_content(LineWrapper& lines) {
  std::string ops = "BT\n/F1 10.0 Tf\n14.0 TL\n36.0 806.0 Td\n";
  for (std::size_t k = 0; k < PDF_LINES_PER_PAGE; ++k) {
    std::optional<std::string> line = lines.next();
    if (!line) {
      if (k == 0)
        return std::nullopt;
      break;
    }
    if (k > 0)
      ops += "T*\n";
    ops += pdf_literal(to_win_ansi(*line));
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

// The document's objects: the page tree, the font, the pages of the text's lines in order (one
// page without contents when there are none) and the catalog.
void add_objects(QPDF& pdf, std::string_view text) {
  pdf.emptyPDF();
  Handle pages = Handle::newReserved(&pdf);
  Handle font = Handle::newDictionary();
  font.replaceKey("/Type", Handle::newName("/Font"));
  font.replaceKey("/Subtype", Handle::newName("/Type1"));
  font.replaceKey("/BaseFont", Handle::newName("/Helvetica"));
  font.replaceKey("/Encoding", Handle::newName("/WinAnsiEncoding"));
  font = pdf.makeIndirectObject(font);

  Handle kids = Handle::newArray();
  LineWrapper lines(text);
  while (std::optional<std::string> content = next_page_content(lines)) {
    Handle contents = compressed_stream(pdf, *content);
    kids.appendItem(pdf.makeIndirectObject(page_dictionary(pages, font, contents)));
  }
  if (kids.getArrayNItems() == 0)
    kids.appendItem(pdf.makeIndirectObject(page_dictionary(pages, font, std::nullopt)));

  Handle tree = Handle::newDictionary();
  tree.replaceKey("/Type", Handle::newName("/Pages"));
  tree.replaceKey("/Kids", kids);
  tree.replaceKey("/Count", Handle::newInteger(kids.getArrayNItems()));
  pdf.replaceReserved(pages, tree);
  Handle catalog = Handle::newDictionary();
  catalog.replaceKey("/Type", Handle::newName("/Catalog"));
  catalog.replaceKey("/Pages", pages);
  pdf.getTrailer().replaceKey("/Root", pdf.makeIndirectObject(catalog));
}

// The finished document's bytes, its streams compressed.
std::string written(QPDF& pdf, PdfId id) {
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
  LineWrapper lines(text);
  while (std::optional<std::string> line = lines.next())
    out.push_back(std::move(*line));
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

// Runs the PDF library; what it throws becomes the error.
template <typename Make> Result<std::string> catching(Make make) {
  try {
    return make();
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

} // namespace

Result<std::string> pdf_from_text(std::string_view text, PdfId id) {
  return catching([&] {
    QPDF pdf;
    add_objects(pdf, text);
    return written(pdf, id);
  });
}

Result<std::string> render_pdf(const UpgradeReport& report, PdfId id) {
  return catching([&] {
    QPDF pdf;
    // The text lives only while its pages are made, not while the document is written.
    add_objects(pdf, render_text(report));
    return written(pdf, id);
  });
}

} // namespace bramix::report
