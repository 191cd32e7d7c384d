#pragma once

#include <chrono>
#include <cstddef>
#include <string>

// How limits are worded in messages.
namespace bramix::text {

// "300 s" for whole seconds, else "250 ms".
std::string duration_text(std::chrono::milliseconds limit);

// "256 MiB" for whole mebibytes, else "1000 bytes".
std::string size_text(std::size_t limit);

} // namespace bramix::text
