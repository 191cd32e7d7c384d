#include "platform/memory/pages.hpp"

#include <cstdint>
#include <sys/mman.h>

namespace bramix::memory {

char* map_huge(std::size_t length) noexcept {
  // One huge page more than asked, so an aligned start lies within; the rest is given back.
  std::size_t mapped = length + HUGE_PAGE;
  void* pages = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages == MAP_FAILED)
    return nullptr;
  auto* start = static_cast<char*>(pages);
  auto offset = reinterpret_cast<std::uintptr_t>(start) % HUGE_PAGE;
  char* aligned = start + (offset == 0 ? 0 : HUGE_PAGE - offset);
  if (aligned > start)
    ::munmap(start, static_cast<std::size_t>(aligned - start));
  if (char* end = aligned + length; end < start + mapped)
    ::munmap(end, static_cast<std::size_t>(start + mapped - end));
  (void)::madvise(aligned, length, MADV_HUGEPAGE); // advice only: without it the pages are small
  return aligned;
}

char* grow_huge(char* pages, std::size_t length, std::size_t new_length) noexcept {
  // The new mapping starts on a huge-page boundary too, so the moved pages stay huge.
  char* grown = map_huge(new_length);
  if (grown == nullptr)
    return nullptr;
  if (::mremap(pages, length, length, MREMAP_MAYMOVE | MREMAP_FIXED, grown) == MAP_FAILED) {
    ::munmap(grown, new_length);
    return nullptr;
  }
  return grown;
}

} // namespace bramix::memory
