#pragma once

#include <cstdint>
#include <string_view>

namespace bramix::http::detail {

// Per-transfer timestamps for studying how requests overlap. With BRAMIX_HTTP_TRACE naming a
// file, every event is appended to it as one line "<microseconds> <event> <transfer> <detail>",
// the microseconds counted from the first event; without it nothing is recorded.
bool tracing();
// A new transfer number (0 when not tracing).
std::uint64_t trace_id();
void trace(std::string_view event, std::uint64_t transfer, std::string_view detail = {});

} // namespace bramix::http::detail
