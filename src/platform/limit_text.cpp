/*
 * Words time and size limits for messages, switching to the larger unit only when the limit
 * divides into it evenly.
 */
#include "platform/limit_text.hpp"

#include <fmt/format.h>

namespace bramix::text {

std::string duration_text(std::chrono::milliseconds limit) {
  // A zero limit divides evenly too, so it reads "0 s"; 1500 reads "1500 ms".
  if (limit.count() % 1000 == 0)
    return fmt::format("{} s", limit.count() / 1000);
  return fmt::format("{} ms", limit.count());
}

std::string size_text(std::size_t limit) {
  constexpr std::size_t MIB = std::size_t{1} << 20;
  // 3145728 gives "3 MiB", while 1000 gives "1000 bytes".
  if (limit % MIB == 0)
    return fmt::format("{} MiB", limit / MIB);
  return fmt::format("{} bytes", limit);
}

} // namespace bramix::text
