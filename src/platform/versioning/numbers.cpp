/*
 * Helpers for dot-separated numeric versions: measuring a prefix of digits and dots, splitting it
 * into 64-bit numbers, and comparing two number lists with zero padding.
 */
#include "platform/versioning/numbers.hpp"

#include <algorithm>
#include <charconv>

namespace bramix::versioning {

int compare_numbers(const std::vector<std::uint64_t>& a, const std::vector<std::uint64_t>& b) {
  auto n = std::max(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    // The shorter list is padded with 0, so {1,2} equals {1,2,0} and {1,2} is below {1,10}.
    auto x = i < a.size() ? a[i] : 0;
    auto y = i < b.size() ? b[i] : 0;
    if (x != y)
      return x < y ? -1 : 1;
  }
  return 0;
}

std::size_t dotted_numbers_length(std::string_view s) {
  std::size_t n = 0;
  while (n < s.size() && ((s[n] >= '0' && s[n] <= '9') || s[n] == '.'))
    ++n;
  return n;
}

std::optional<std::vector<std::uint64_t>> parse_dotted_numbers(std::string_view dotted) {
  std::vector<std::uint64_t> out;
  for (;;) {
    auto dot = dotted.find('.');
    auto piece = dotted.substr(0, dot);
    std::uint64_t value = 0;
    auto [ptr, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    // An empty piece ("1..2", a trailing dot, or empty input) fails, and so does a value past 64
    // bits, which from_chars reports as out of range. Leading zeros pass: "01" reads as 1.
    if (piece.empty() || ec != std::errc() || ptr != piece.data() + piece.size())
      return std::nullopt;
    out.push_back(value);
    if (dot == std::string_view::npos)
      return out;
    dotted.remove_prefix(dot + 1);
  }
}

} // namespace bramix::versioning
