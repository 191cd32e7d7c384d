#include "http/body.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <utility>

namespace bramix::http {

namespace {

// From this size on a body lives in pages of its own: they grow in place or move without a copy
// and ask for huge pages (a fault per 2 MB instead of per 4 KB). They are given back at once:
// pages kept for the next body stay resident, and a kept large mapping handed to a smaller body
// keeps all of them for a few bytes; measured, keeping them cost a third more peak memory and
// saved no time.
constexpr std::size_t MAPPED_FROM = std::size_t{1} << 20;
constexpr std::size_t PAGE = std::size_t{4} << 10;
std::size_t round_up(std::size_t n, std::size_t unit) {
  return (n + unit - 1) / unit * unit;
}

struct Mapping {
  char* data = nullptr;
  std::size_t length = 0;
};

char* map_pages(std::size_t length) {
  void* pages = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages == MAP_FAILED)
    return nullptr;
  (void)::madvise(pages, length, MADV_HUGEPAGE); // advice only: without it the pages are small
  return static_cast<char*>(pages);
}

// Moves or extends a mapping to `length`; the old bytes keep their pages, none is copied.
char* remap_pages(Mapping mapping, std::size_t length) {
  void* pages = ::mremap(mapping.data, mapping.length, length, MREMAP_MAYMOVE);
  if (pages == MAP_FAILED)
    return nullptr;
  (void)::madvise(pages, length, MADV_HUGEPAGE);
  return static_cast<char*>(pages);
}

std::atomic<std::size_t> HELD{0};
std::atomic<void (*)()> RELEASE_HOOK{nullptr};

} // namespace

Body::Body(Body&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)), mapped_(std::exchange(other.mapped_, false)) {}

Body& Body::operator=(Body&& other) noexcept {
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    mapped_ = std::exchange(other.mapped_, false);
  }
  return *this;
}

Body::~Body() {
  release();
}

std::size_t Body::held_bytes() {
  return HELD.load(std::memory_order_relaxed);
}

void Body::set_release_hook(void (*hook)()) {
  RELEASE_HOOK.store(hook);
}

void Body::release() {
  if (data_ == nullptr)
    return;
  std::size_t given_back = size_;
  if (mapped_)
    ::munmap(data_, capacity_);
  else
    std::free(data_);
  data_ = nullptr;
  size_ = 0;
  capacity_ = 0;
  mapped_ = false;
  if (given_back > 0) {
    HELD.fetch_sub(given_back, std::memory_order_relaxed);
    if (auto hook = RELEASE_HOOK.load())
      hook();
  }
}

bool Body::grow(std::size_t needed) {
  if (needed > static_cast<std::size_t>(-1) / 2)
    return false;
  std::size_t wanted = needed + BODY_PADDING;
  if (wanted <= capacity_)
    return true;
  // Growing step by step (a body of unknown length) at least halves the steps left.
  if (capacity_ != 0)
    wanted = std::max(wanted, capacity_ + capacity_ / 2);
  if (wanted >= MAPPED_FROM) {
    wanted = round_up(wanted, PAGE);
    char* pages = nullptr;
    if (mapped_) {
      pages = remap_pages({data_, capacity_}, wanted);
    } else {
      pages = map_pages(wanted);
      if (pages != nullptr) {
        if (size_ > 0)
          std::memcpy(pages, data_, size_);
        std::free(data_);
      }
    }
    if (pages == nullptr)
      return false;
    data_ = pages;
    capacity_ = wanted;
    mapped_ = true;
  } else {
    void* grown = std::realloc(data_, wanted);
    if (grown == nullptr)
      return false;
    data_ = static_cast<char*>(grown);
    capacity_ = wanted;
  }
  std::memset(data_ + size_, 0, BODY_PADDING);
  return true;
}

bool Body::reserve(std::size_t size) {
  return grow(size);
}

bool Body::append(const char* data, std::size_t length) {
  if (length == 0)
    return true;
  if (size_ + length + BODY_PADDING > capacity_ && !grow(size_ + length))
    return false;
  std::memcpy(data_ + size_, data, length);
  size_ += length;
  HELD.fetch_add(length, std::memory_order_relaxed);
  std::memset(data_ + size_, 0, BODY_PADDING);
  return true;
}

} // namespace bramix::http
