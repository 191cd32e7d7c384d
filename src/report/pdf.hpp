#pragma once

#include "platform/error.hpp"
#include "report/records.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The report as a paged PDF: the plain text wrapped to the room between the margins (and to 110
// bytes), 55 lines on each A4 page, in Helvetica under WinAnsiEncoding, PDF 1.5 with
// Flate-compressed streams.
namespace bramix::report {

// How the document's trailer ID is made: fresh per document, or fixed so that tests can
// compare whole files.
enum class PdfId : std::uint8_t { Fresh, Static };

// The finished document's bytes. Fails only when the PDF library does.
Result<std::string> render_pdf(const UpgradeReport& report, PdfId id = PdfId::Fresh);

// The document of any text, typeset as `render_pdf` typesets the report's; no lines give one
// page without contents.
Result<std::string> pdf_from_text(std::string_view text, PdfId id = PdfId::Fresh);

inline constexpr std::size_t PDF_WRAP_LIMIT = 110;
inline constexpr std::size_t PDF_LINES_PER_PAGE = 55;

// The text's lines, each of at most 110 bytes and no wider than the 523 pt between the margins:
// a line that fits is kept as it is; a longer one is re-flowed at white space into
// single-spaced words, every piece behind the line's leading spaces, and a word too long for a
// line of its own is cut at character boundaries (never inside a UTF-8 sequence), so every
// character lands on the page.
std::vector<std::string> wrap_lines(std::string_view text);

// The width of a line as typeset by `pdf_from_text`, in thousandths of the font size: the sum of
// Helvetica's widths of its WinAnsiEncoding characters ("?" for those it has no code for).
unsigned typeset_width(std::string_view line);

// A line of UTF-8 in Windows-1252, the bytes WinAnsiEncoding shows; "?" for each character it
// has no code for, and for each byte that is not UTF-8.
std::string to_win_ansi(std::string_view utf8);

// The bytes of a PDF literal string holding `bytes`, parentheses included.
std::string pdf_literal(std::string_view bytes);

} // namespace bramix::report
