#pragma once

#include <string>
#include <string_view>

namespace bramix::http {

// The charset parameter of a Content-Type value, lower-cased; empty when it names none.
std::string charset_of(std::string_view content_type);

// Decodes a body as text in the given charset (as `charset_of` returns it) into UTF-8, as the
// web's encoding rules have it: a byte order mark wins over the charset and is dropped; UTF-8
// (also when no charset is given) and any charset not known here are read as UTF-8, with each
// invalid sequence replaced by U+FFFD; ISO-8859-1, US-ASCII and their aliases are read as
// windows-1252; UTF-16 labels as UTF-16 (little-endian unless the label says otherwise).
std::string decode_text(std::string_view body, std::string_view charset);

} // namespace bramix::http
