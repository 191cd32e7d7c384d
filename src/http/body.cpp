#include "http/body.hpp"

#include "platform/memory/arena.hpp"
#include "platform/memory/pages.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sys/mman.h>
#include <utility>

namespace bramix::http {

namespace {

// From this size on a body of unknown length is kept in pieces.
constexpr std::size_t PIECES_FROM = std::size_t{1} << 20;
// From this size on it leaves the pieces for pages of its own that grow in place and are whole
// as they are: made whole, a body in pieces would be held twice while it is decoded, and the
// decoding thread's buffer would keep the second copy's pages for good.
constexpr std::size_t PAGES_FROM = std::size_t{4} << 20;
// From this size on a body of known length takes a block of the kept memory; smaller ones come
// and go in the heap's own free lists.
constexpr std::size_t BLOCKS_FROM = std::size_t{64} << 10;
// As large as curl's receive buffer, so one delivery fills at most two pieces.
constexpr std::size_t PIECE = std::size_t{256} << 10;
// Pieces come in slabs of one huge page each (a fault per 2 MB instead of one per 4 KB), and the
// pool keeps the slabs for later bodies. Bodies held at once are bounded by the transport's body
// budget, so this many slabs are rarely all in use; past them, pieces are single allocations
// given back at once.
constexpr std::size_t SLAB = memory::HUGE_PAGE;
constexpr std::size_t MAX_SLABS = 32;

class PiecePool {
public:
  static PiecePool& instance() {
    // Never destroyed: bodies of detached threads may give pieces back while the process exits.
    static PiecePool* POOL = new PiecePool;
    return *POOL;
  }

  // Appends `count` pieces to `out`, or none when memory is short.
  bool take(std::size_t count, std::vector<char*>& out) {
    std::size_t before = out.size();
    std::lock_guard lock(mutex_);
    for (; count > 0; --count) {
      if (free_.empty() && slabs_.size() < MAX_SLABS)
        add_slab();
      char* piece = nullptr;
      if (!free_.empty()) {
        piece = free_.back();
        free_.pop_back();
      } else {
        piece = static_cast<char*>(std::malloc(PIECE));
      }
      if (piece == nullptr) {
        for (auto it = out.begin() + static_cast<std::ptrdiff_t>(before); it != out.end(); ++it)
          put(*it);
        out.resize(before);
        return false;
      }
      out.push_back(piece);
    }
    return true;
  }

  template <class It> void give(It first, It last) {
    std::lock_guard lock(mutex_);
    for (; first != last; ++first)
      put(*first);
  }

private:
  void add_slab() {
    char* slab = memory::map_huge(SLAB);
    if (slab == nullptr)
      return;
    slabs_.push_back(slab);
    for (std::size_t at = SLAB; at > 0; at -= PIECE)
      free_.push_back(slab + at - PIECE);
  }

  void put(char* piece) {
    bool in_slab = std::any_of(slabs_.begin(), slabs_.end(), [piece](char* slab) {
      return piece >= slab && piece < slab + SLAB;
    });
    if (in_slab)
      free_.push_back(piece);
    else
      std::free(piece);
  }

  std::mutex mutex_;
  std::vector<char*> slabs_;
  std::vector<char*> free_;
};

// Each thread's buffer for bodies in pieces made whole. It only grows, so after the first large
// bodies its pages are resident and warm; bodies in pieces stay below PAGES_FROM, and so does it
// but for its growth step.
class FlatBuffer {
public:
  FlatBuffer() = default;
  FlatBuffer(const FlatBuffer&) = delete;
  FlatBuffer& operator=(const FlatBuffer&) = delete;
  ~FlatBuffer() {
    if (data_ != nullptr)
      ::munmap(data_, capacity_);
  }

  // Room for `length` bytes; null when memory is short.
  char* room(std::size_t length) {
    if (length <= capacity_)
      return data_;
    std::size_t wanted = memory::in_huge_pages(std::max(length, capacity_ * 2));
    char* pages = memory::map_huge(wanted);
    if (pages == nullptr)
      return nullptr;
    if (data_ != nullptr)
      ::munmap(data_, capacity_);
    data_ = pages;
    capacity_ = wanted;
    return data_;
  }

  std::size_t capacity() const { return capacity_; }

private:
  char* data_ = nullptr;
  std::size_t capacity_ = 0;
};

thread_local FlatBuffer FLAT;

std::atomic<std::size_t> HELD{0};
std::atomic<void (*)()> RELEASE_HOOK{nullptr};

memory::Arena& block_memory() {
  // Never destroyed, as the pool above.
  static auto* ARENA = new memory::Arena(Body::KEPT_MEMORY);
  return *ARENA;
}

} // namespace

Body::Body(Body&& other) noexcept
    : storage_(std::exchange(other.storage_, Storage::Buffer)),
      data_(std::exchange(other.data_, nullptr)), capacity_(std::exchange(other.capacity_, 0)),
      pieces_(std::exchange(other.pieces_, {})), size_(std::exchange(other.size_, 0)) {}

Body& Body::operator=(Body&& other) noexcept {
  if (this != &other) {
    release();
    storage_ = std::exchange(other.storage_, Storage::Buffer);
    data_ = std::exchange(other.data_, nullptr);
    capacity_ = std::exchange(other.capacity_, 0);
    pieces_ = std::exchange(other.pieces_, {});
    size_ = std::exchange(other.size_, 0);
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

void Body::free_contiguous() {
  if (storage_ == Storage::Block)
    block_memory().give(data_, capacity_);
  else if (storage_ == Storage::Pages)
    ::munmap(data_, capacity_);
  else
    std::free(data_);
  data_ = nullptr;
  capacity_ = 0;
}

void Body::release() {
  std::size_t given_back = size_;
  // A block given back may let a waiting body in even when it held no byte yet.
  bool block = storage_ == Storage::Block || storage_ == Storage::Pages;
  free_contiguous();
  PiecePool::instance().give(pieces_.begin(), pieces_.end());
  pieces_.clear();
  size_ = 0;
  storage_ = Storage::Buffer;
  if (given_back > 0)
    HELD.fetch_sub(given_back, std::memory_order_relaxed);
  if (given_back > 0 || block) {
    if (auto hook = RELEASE_HOOK.load())
      hook();
  }
}

bool Body::grow(std::size_t needed) {
  std::size_t wanted = needed + BODY_PADDING;
  if (wanted <= capacity_)
    return true;
  // Growing step by step (a body of unknown length) at least halves the steps left.
  if (capacity_ != 0)
    wanted = std::max(wanted, capacity_ + capacity_ / 2);
  void* grown = std::realloc(data_, wanted);
  if (grown == nullptr)
    return false;
  data_ = static_cast<char*>(grown);
  capacity_ = wanted;
  std::memset(data_ + size_, 0, BODY_PADDING);
  return true;
}

bool Body::reserve(std::size_t size) {
  // A large body gets its memory once it is let in (take_block) or as it grows.
  if (size >= BLOCKS_FROM || storage_ != Storage::Buffer)
    return true;
  return grow(size);
}

bool Body::take_block(std::size_t size, bool alone) {
  if (size_ != 0 || storage_ != Storage::Buffer)
    return false;
  std::size_t wanted = size + BODY_PADDING;
  if (wanted <= BLOCKS_FROM)
    return grow(size);
  std::size_t length = 0;
  char* block = block_memory().take(wanted, length);
  Storage storage = Storage::Block;
  if (block == nullptr && alone) {
    length = memory::in_huge_pages(wanted);
    block = memory::map_huge(length);
    storage = Storage::Pages;
  }
  if (block == nullptr)
    return false;
  std::free(data_);
  storage_ = storage;
  data_ = block;
  capacity_ = length;
  std::memset(data_, 0, BODY_PADDING);
  return true;
}

bool Body::split() {
  std::vector<char*> pieces;
  if (!PiecePool::instance().take((size_ + PIECE - 1) / PIECE, pieces))
    return false;
  for (std::size_t i = 0; i < pieces.size(); ++i)
    std::memcpy(pieces[i], data_ + i * PIECE, std::min(PIECE, size_ - i * PIECE));
  free_contiguous();
  pieces_ = std::move(pieces);
  storage_ = Storage::Pieces;
  return true;
}

bool Body::to_pages(std::size_t end) {
  // Twice the size, so a body growing step by step moves a few times only.
  std::size_t length = memory::in_huge_pages(std::max(end, size_ * 2));
  char* pages = memory::map_huge(length);
  if (pages == nullptr)
    return false;
  copy_to(pages);
  free_contiguous();
  PiecePool::instance().give(pieces_.begin(), pieces_.end());
  pieces_.clear();
  storage_ = Storage::Pages;
  data_ = pages;
  capacity_ = length;
  return true;
}

bool Body::grow_pages(std::size_t end) {
  std::size_t length = memory::in_huge_pages(std::max(end, capacity_ * 2));
  char* grown = memory::grow_huge(data_, capacity_, length);
  if (grown == nullptr)
    return false;
  data_ = grown;
  capacity_ = length;
  return true;
}

bool Body::make_room(std::size_t end) {
  switch (storage_) {
  case Storage::Buffer:
    if (end <= PIECES_FROM)
      return end <= capacity_ || grow(end - BODY_PADDING);
    break;
  case Storage::Block:
    if (end <= capacity_)
      return true;
    break;
  case Storage::Pieces:
    if (end <= PAGES_FROM)
      return true;
    break;
  case Storage::Pages:
    return end <= capacity_ || grow_pages(end);
  }
  // Too long for where the bytes are.
  return end > PAGES_FROM ? to_pages(end) : split();
}

bool Body::append_pieces(const char* data, std::size_t length) {
  std::size_t total = size_ + length;
  std::size_t needed = (total + PIECE - 1) / PIECE;
  // Every piece is taken before a byte is copied, so a shortage leaves the body as it was.
  if (needed > pieces_.size() && !PiecePool::instance().take(needed - pieces_.size(), pieces_))
    return false;
  for (std::size_t at = size_; at < total;) {
    std::size_t offset = at % PIECE;
    std::size_t n = std::min(PIECE - offset, total - at);
    std::memcpy(pieces_[at / PIECE] + offset, data + (at - size_), n);
    at += n;
  }
  return true;
}

bool Body::append(const char* data, std::size_t length) {
  if (length == 0)
    return true;
  if (length > static_cast<std::size_t>(-1) / 2 - size_)
    return false;
  if (!make_room(size_ + length + BODY_PADDING))
    return false;
  if (storage_ == Storage::Pieces) {
    if (!append_pieces(data, length))
      return false;
  } else {
    std::memcpy(data_ + size_, data, length);
    std::memset(data_ + size_ + length, 0, BODY_PADDING);
  }
  size_ += length;
  HELD.fetch_add(length, std::memory_order_relaxed);
  return true;
}

void Body::copy_to(char* out) const {
  if (storage_ != Storage::Pieces) {
    if (size_ > 0)
      std::memcpy(out, data_, size_);
    return;
  }
  for (std::size_t i = 0; i * PIECE < size_; ++i)
    std::memcpy(out + i * PIECE, pieces_[i], std::min(PIECE, size_ - i * PIECE));
}

Body::Flat Body::flat() const {
  if (size_ == 0)
    return {EMPTY, 0, BODY_PADDING};
  if (storage_ != Storage::Pieces)
    return {data_, size_, capacity_};
  char* out = FLAT.room(size_ + BODY_PADDING);
  if (out == nullptr)
    return {}; // memory is short
  copy_to(out);
  std::memset(out + size_, 0, BODY_PADDING);
  return {out, size_, FLAT.capacity()};
}

std::string Body::to_string() const {
  std::string out(size_, '\0');
  copy_to(out.data());
  return out;
}

} // namespace bramix::http
