#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace bramix::versioning {

// Compares number lists position by position, a missing position counting as 0 ("1.2" equals
// "1.2.0"): negative, zero or positive as `a` is lower, equal or higher.
int compare_numbers(const std::vector<std::uint64_t>& a, const std::vector<std::uint64_t>& b);

// Length of the run of ASCII digits and dots that starts `s`.
std::size_t dotted_numbers_length(std::string_view s);

// The numbers of `dotted` (digits and dots only, as `dotted_numbers_length` measures): nothing
// when a piece between dots is empty or too large for 64 bits.
std::optional<std::vector<std::uint64_t>> parse_dotted_numbers(std::string_view dotted);

} // namespace bramix::versioning
