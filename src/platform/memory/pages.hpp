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

} // namespace bramix::memory
