#pragma once

#include <string>
#include <string_view>
#include <vector>

// Small text helpers over UTF-8 bytes: validity, lossy display, Unicode white space, lines,
// control characters made visible, and the system's wording of error numbers.
namespace bramix::text {

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view text);

// Offset of the first byte that does not begin a well-formed sequence, or npos.
std::size_t first_invalid_utf8(std::string_view text);

// `text` with each maximal ill-formed subpart (a lead byte and the continuation bytes that could
// still have completed it) replaced by one U+FFFD.
std::string lossy_utf8(std::string_view text);

// `text` with each byte that does not begin a well-formed sequence replaced by its own U+FFFD.
std::string lossy_utf8_per_byte(std::string_view text);

// The message a UTF-8 read of non-UTF-8 bytes fails with.
inline constexpr const char* INVALID_UTF8 = "stream did not contain valid UTF-8";

// True for a code point that Unicode classes as white space.
bool is_unicode_space(char32_t c);

// Length in bytes of the white space that starts `s` (0 when `s` starts with anything else).
std::size_t leading_space_length(std::string_view s);

// The text without leading / trailing Unicode white space. Bytes that do not decode as UTF-8
// count as non-space.
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);
std::string_view trim(std::string_view s);

// The pieces between runs of Unicode white space, empty pieces skipped; views into `s`.
std::vector<std::string_view> split_whitespace(std::string_view s);

// `s` without the ASCII blanks " \t\r\n" at either end.
std::string_view trim_ascii(std::string_view s);

// Whether `s` is one or more of the ASCII digits 0-9.
bool is_ascii_digits(std::string_view s);

// The lines of a text: split after every "\n", that "\n" and one "\r" before it removed; a last
// line without "\n" is a line; a text ending in "\n" has no further empty line.
std::vector<std::string_view> split_lines(std::string_view s);

// The lines joined with "\n", plus one "\n" when `original` is not empty and ends with "\n".
std::string join_lines(const std::vector<std::string>& lines, std::string_view original);

// How `escape_controls` treats line breaks: a line feed kept as it is (a carriage return then
// shows as "\x0d"), or both written as "\n" and "\r" so the result stays one line.
enum class LineBreaks { Kept, Escaped };

// `text` with its control characters visible: every C0 control but tab, DEL and (as UTF-8) every
// C1 control as "\x" and two lower-case hex digits of its code, line breaks as `breaks` says;
// every other byte, ill-formed UTF-8 included, as it is. No escape sequence in the result acts on
// a terminal.
std::string escape_controls(std::string_view text, LineBreaks breaks);

// `text` as one line with its control characters visible: a line feed as "\n", a carriage return
// as "\r", every other C0 control but tab, DEL and (as UTF-8) every C1 control as "\x" and two
// lower-case hex digits of its code; every other byte as it is. No escape sequence in the result
// acts on a terminal, and it holds no line feed or carriage return.
std::string escape_controls_in_line(std::string_view text);

// An error number as the system words it: "{strerror text} (os error {code})".
std::string os_error(int code);

} // namespace bramix::text
