#pragma once

#include <cstddef>

namespace bramix::memory {

inline constexpr std::size_t HUGE_PAGE = std::size_t{2} << 20;

// `length` rounded up to whole huge pages, the lengths map_huge takes.
constexpr std::size_t in_huge_pages(std::size_t length) {
  return (length + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
}

// `length` bytes (a multiple of HUGE_PAGE) of fresh zeroed pages starting on a huge-page
// boundary and advised to use huge pages, so their first touch faults once per 2 MB; or null.
// Given back with munmap.
char* map_huge(std::size_t length) noexcept;

// Grows pages from map_huge of `length` bytes to `new_length` (both multiples of HUGE_PAGE) by
// moving them into a fresh mapping, which copies no byte and holds them once. Null when memory
// is short; the old pages are then unchanged.
char* grow_huge(char* pages, std::size_t length, std::size_t new_length) noexcept;

} // namespace bramix::memory
