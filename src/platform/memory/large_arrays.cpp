// Arrays of a few megabytes and more (the JSON parser's working memory above all) are placed in
// pages of their own that ask for huge pages: their first touch then faults once per 2 MB
// instead of once per 4 KB, which on virtual machines costs more than the work done in them.
// Every array form of new and delete goes through here, so the two always agree on a block.

#include "platform/memory/pages.hpp"

#include <cstddef>
#include <cstdlib>
#include <new>
#include <sys/mman.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer) ||                         \
    __has_feature(thread_sanitizer)
#define BRAMIX_SANITIZED_ALLOCATOR 1
#endif
#endif

// Sanitizers track new and delete themselves.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) &&                             \
    !defined(BRAMIX_SANITIZED_ALLOCATOR)

namespace {

constexpr std::size_t MAPPED_FROM = std::size_t{2} << 20;
// Kept before every block: what it is and how long its mapping is. Its size keeps the array
// at the alignment new must give.
struct Header {
  std::size_t mapped; // 0: the block came from malloc
  std::size_t unused;
};
static_assert(sizeof(Header) == __STDCPP_DEFAULT_NEW_ALIGNMENT__);

void* allocate(std::size_t size) noexcept {
  if (size > static_cast<std::size_t>(-1) / 2)
    return nullptr;
  std::size_t total = size + sizeof(Header);
  Header* header = nullptr;
  if (size >= MAPPED_FROM) {
    std::size_t length = bramix::memory::in_huge_pages(total);
    char* aligned = bramix::memory::map_huge(length);
    if (aligned == nullptr)
      return nullptr;
    header = reinterpret_cast<Header*>(aligned);
    header->mapped = length;
  } else {
    header = static_cast<Header*>(std::malloc(total));
    if (header == nullptr)
      return nullptr;
    header->mapped = 0;
  }
  return header + 1;
}

void release(void* block) noexcept {
  if (block == nullptr)
    return;
  Header* header = static_cast<Header*>(block) - 1;
  if (header->mapped != 0)
    ::munmap(header, header->mapped);
  else
    std::free(header);
}

void* allocate_or_throw(std::size_t size) {
  while (true) {
    if (void* block = allocate(size))
      return block;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr)
      throw std::bad_alloc();
    handler();
  }
}

} // namespace

void* operator new[](std::size_t size) {
  return allocate_or_throw(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate_or_throw(size);
  } catch (...) {
    return nullptr;
  }
}
void operator delete[](void* block) noexcept {
  release(block);
}
void operator delete[](void* block, std::size_t) noexcept {
  release(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
  release(block);
}

#endif
