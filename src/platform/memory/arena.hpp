#pragma once

#include <cstddef>
#include <map>
#include <mutex>

namespace bramix::memory {

// One region of huge pages, mapped on first use and kept, handing out blocks first fit. Blocks
// given back are joined with free neighbours, and their pages stay resident and warm for the
// next block. Safe to use from any thread.
class Arena {
public:
  explicit Arena(std::size_t capacity);
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  // A block of at least `size` bytes (its whole `length` usable), or null when no free run is
  // that long or memory is short.
  char* take(std::size_t size, std::size_t& length);
  // Gives back a block from take with its length.
  void give(char* block, std::size_t length);

private:
  // Blocks come in this unit, so small leftovers do not split the free runs.
  static constexpr std::size_t UNIT = std::size_t{64} << 10;

  std::mutex mutex_;
  std::size_t capacity_;
  char* base_ = nullptr;
  // Free runs: offset to length.
  std::map<std::size_t, std::size_t> free_;
};

} // namespace bramix::memory
