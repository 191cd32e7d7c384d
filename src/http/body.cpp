#include "http/body.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sys/mman.h>
#include <utility>
#include <vector>

namespace bramix::http {

namespace {

// From this size on a body lives in pages of its own: they grow in place or move without a copy,
// ask for huge pages (a fault per 2 MB instead of per 4 KB), and are kept for the next body.
constexpr std::size_t MAPPED_FROM = std::size_t{1} << 20;
constexpr std::size_t PAGE = std::size_t{4} << 10;
// Released mappings kept for reuse: a few, and no more bytes in all than this.
constexpr std::size_t POOL_BUFFERS = 4;
constexpr std::size_t POOL_BYTES = std::size_t{64} << 20;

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

// The released mappings; shared by every body of the process.
class Pool {
public:
  // A kept mapping for at least `length` bytes (the smallest that fits, else the largest grown),
  // or none.
  Mapping take(std::size_t length) {
    Mapping found;
    {
      std::lock_guard lock(mutex_);
      if (kept_.empty())
        return {};
      auto fits = [length](const Mapping& m) { return m.length >= length; };
      auto by_length = [](const Mapping& a, const Mapping& b) { return a.length < b.length; };
      std::sort(kept_.begin(), kept_.end(), by_length);
      auto it = std::find_if(kept_.begin(), kept_.end(), fits);
      if (it == kept_.end())
        it = std::prev(kept_.end());
      found = *it;
      kept_.erase(it);
      bytes_ -= found.length;
    }
    if (found.length >= length)
      return found;
    char* grown = remap_pages(found, length);
    if (grown == nullptr) {
      ::munmap(found.data, found.length);
      return {};
    }
    return {grown, length};
  }

  // Keeps the mapping, unmapping the smallest kept ones while the pool is over its limits.
  void give(Mapping mapping) {
    if (mapping.length > POOL_BYTES) {
      ::munmap(mapping.data, mapping.length);
      return;
    }
    std::vector<Mapping> drop;
    {
      std::lock_guard lock(mutex_);
      kept_.push_back(mapping);
      bytes_ += mapping.length;
      auto by_length = [](const Mapping& a, const Mapping& b) { return a.length > b.length; };
      std::sort(kept_.begin(), kept_.end(), by_length);
      while (!kept_.empty() && (kept_.size() > POOL_BUFFERS || bytes_ > POOL_BYTES)) {
        drop.push_back(kept_.back());
        bytes_ -= kept_.back().length;
        kept_.pop_back();
      }
    }
    for (const Mapping& m : drop)
      ::munmap(m.data, m.length);
  }

private:
  std::mutex mutex_;
  std::vector<Mapping> kept_;
  std::size_t bytes_ = 0;
};

Pool& pool() {
  // Never destroyed: bodies may be released during exit.
  static Pool* POOL = new Pool;
  return *POOL;
}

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

void Body::release() {
  if (data_ == nullptr)
    return;
  if (mapped_)
    pool().give({data_, capacity_});
  else
    std::free(data_);
  data_ = nullptr;
  size_ = 0;
  capacity_ = 0;
  mapped_ = false;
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
      Mapping kept = pool().take(wanted);
      pages = kept.data != nullptr ? kept.data : map_pages(wanted);
      if (pages != nullptr) {
        wanted = std::max(wanted, kept.length);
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
  std::memset(data_ + size_, 0, BODY_PADDING);
  return true;
}

} // namespace bramix::http
