#include "platform/versioning/numbers.hpp"

#include <algorithm>

namespace bramix::versioning {

int compare_numbers(const std::vector<std::uint64_t>& a, const std::vector<std::uint64_t>& b) {
  auto n = std::max(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    auto x = i < a.size() ? a[i] : 0;
    auto y = i < b.size() ? b[i] : 0;
    if (x != y)
      return x < y ? -1 : 1;
  }
  return 0;
}

} // namespace bramix::versioning
