#pragma once

#include <cstdint>
#include <vector>

namespace bramix::versioning {

// Compares number lists position by position, a missing position counting as 0 ("1.2" equals
// "1.2.0"): negative, zero or positive as `a` is lower, equal or higher.
int compare_numbers(const std::vector<std::uint64_t>& a, const std::vector<std::uint64_t>& b);

} // namespace bramix::versioning
