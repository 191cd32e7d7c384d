#pragma once

#include "platform/error.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

// Text helpers shared by the container-image and GitHub Actions plugins: Unicode white space,
// manifest lines, UTF-8 checks.
namespace bramix::plugins::text {

// True for a code point that Unicode classes as white space.
bool is_unicode_space(char32_t c);

// The text without leading / trailing Unicode white space. Bytes that do not decode as UTF-8
// count as non-space.
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);
std::string_view trim(std::string_view s);

// The pieces between runs of Unicode white space, empty pieces skipped; views into `s`.
std::vector<std::string_view> split_whitespace(std::string_view s);

// Length in bytes of the white space that starts `s` (0 when `s` starts with anything else).
std::size_t leading_space_length(std::string_view s);

// The lines of a manifest: split after every "\n", that "\n" and one "\r" before it removed; a
// last line without "\n" is a line; a text ending in "\n" has no further empty line.
std::vector<std::string_view> split_lines(std::string_view s);

// The lines joined with "\n", plus one "\n" when `original` is not empty and ends with "\n".
std::string join_lines(const std::vector<std::string>& lines, std::string_view original);

bool is_valid_utf8(std::string_view s);

// The bytes as UTF-8, each byte that does not decode replaced by U+FFFD.
std::string utf8_lossy(std::string_view s);

// The message a UTF-8 read of non-UTF-8 bytes fails with.
inline constexpr const char* INVALID_UTF8 = "stream did not contain valid UTF-8";

// A file-system error as the system words it: "{text} (os error {code})", without context.
Error fs_error(const std::error_code& ec);

// Sorts paths component by component, each component by its bytes.
void sort_paths(std::vector<std::filesystem::path>& paths);

} // namespace bramix::plugins::text
