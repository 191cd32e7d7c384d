#pragma once

#include <string>
#include <string_view>

namespace bramix::http {

// The charset parameter of a Content-Type value, lower-cased; empty when it names none.
std::string charset_of(std::string_view content_type);

// Decodes a body as text in the given charset (as `charset_of` returns it) into UTF-8.
// UTF-8 (also when no charset is given) and any charset not known here are read as UTF-8, with
// each invalid sequence replaced by U+FFFD; ISO-8859-1 and its aliases are read as windows-1252,
// as the web's encoding rules have it; US-ASCII likewise.
std::string decode_text(std::string_view body, std::string_view charset);

} // namespace bramix::http
