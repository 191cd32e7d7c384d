#pragma once

#include "platform/text.hpp"

// The UTF-8 checks live in bramix::text; these names stay for callers not yet moved there.
namespace bramix::config {

using text::is_valid_utf8;
using text::lossy_utf8;

} // namespace bramix::config
