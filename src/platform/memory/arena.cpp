/*
 * Hands out blocks from one huge-page region. take rounds a request up to whole units and carves
 * it from the lowest-offset free run long enough, and give merges a returned block with the free
 * runs just after and just before it. The region is mapped on the first take, under the mutex, and
 * starts as a single free run.
 */
#include "platform/memory/arena.hpp"

#include "platform/memory/pages.hpp"

namespace bramix::memory {

Arena::Arena(std::size_t capacity) : capacity_(in_huge_pages(capacity)) {}

char* Arena::take(std::size_t size, std::size_t& length) {
  if (size == 0 || size > capacity_)
    return nullptr;
  // A 100 KiB request becomes 128 KiB, two 64 KiB units.
  std::size_t wanted = (size + UNIT - 1) / UNIT * UNIT;
  std::lock_guard lock(mutex_);
  if (base_ == nullptr) {
    base_ = map_huge(capacity_);
    if (base_ == nullptr)
      return nullptr;
    free_.emplace(0, capacity_);
  }
  for (auto it = free_.begin(); it != free_.end(); ++it) {
    auto [offset, run] = *it;
    if (run < wanted)
      continue;
    free_.erase(it);
    if (run > wanted)
      free_.emplace(offset + wanted, run - wanted);
    length = wanted;
    return base_ + offset;
  }
  return nullptr;
}

void Arena::give(char* block, std::size_t length) {
  std::lock_guard lock(mutex_);
  auto offset = static_cast<std::size_t>(block - base_);
  auto next = free_.lower_bound(offset);
  if (next != free_.end() && next->first == offset + length) {
    length += next->second;
    next = free_.erase(next);
  }
  if (next != free_.begin()) {
    auto before = std::prev(next);
    if (before->first + before->second == offset) {
      before->second += length;
      return;
    }
  }
  free_.emplace(offset, length);
}

} // namespace bramix::memory
