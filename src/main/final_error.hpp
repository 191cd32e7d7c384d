#pragma once

#include "platform/error.hpp"

#include <string>

namespace bramix {

// "Error: {outermost}" and, when there are causes, "Caused by:" with one line per cause (four
// spaces for a single cause; "{:>5}: " numbering for several), ending in a line feed. Control
// characters in the messages are escaped when standard error is a terminal.
std::string format_final_error(const Error& error);

} // namespace bramix
