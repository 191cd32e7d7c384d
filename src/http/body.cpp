#include "http/body.hpp"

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

// From this size on a body is kept in pieces.
constexpr std::size_t PIECES_FROM = std::size_t{1} << 20;
// As large as curl's receive buffer, so one delivery fills at most two pieces.
constexpr std::size_t PIECE = std::size_t{256} << 10;
// Pieces come in slabs of one huge page each (a fault per 2 MB instead of one per 4 KB), and the
// pool keeps the slabs for later bodies. Bodies held at once are bounded by the transport's body
// budget, so this many slabs are rarely all in use; past them, pieces are single allocations
// given back at once.
constexpr std::size_t SLAB = memory::HUGE_PAGE;
constexpr std::size_t MAX_SLABS = 32;

std::size_t round_up(std::size_t n, std::size_t unit) {
  return (n + unit - 1) / unit * unit;
}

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
// bodies its pages are resident and warm.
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
    std::size_t wanted = round_up(std::max(length, capacity_ * 2), SLAB);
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

} // namespace

Body::Body(Body&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), capacity_(std::exchange(other.capacity_, 0)),
      pieces_(std::exchange(other.pieces_, {})), size_(std::exchange(other.size_, 0)),
      large_(std::exchange(other.large_, false)) {}

Body& Body::operator=(Body&& other) noexcept {
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    capacity_ = std::exchange(other.capacity_, 0);
    pieces_ = std::exchange(other.pieces_, {});
    size_ = std::exchange(other.size_, 0);
    large_ = std::exchange(other.large_, false);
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
  std::size_t given_back = size_;
  std::free(data_);
  PiecePool::instance().give(pieces_.begin(), pieces_.end());
  data_ = nullptr;
  capacity_ = 0;
  pieces_.clear();
  size_ = 0;
  large_ = false;
  if (given_back > 0) {
    HELD.fetch_sub(given_back, std::memory_order_relaxed);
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
  if (size >= PIECES_FROM) {
    large_ = large_ || data_ == nullptr;
    return true;
  }
  return grow(size);
}

bool Body::split() {
  std::vector<char*> pieces;
  if (!PiecePool::instance().take((size_ + PIECE - 1) / PIECE, pieces))
    return false;
  for (std::size_t i = 0; i < pieces.size(); ++i)
    std::memcpy(pieces[i], data_ + i * PIECE, std::min(PIECE, size_ - i * PIECE));
  std::free(std::exchange(data_, nullptr));
  capacity_ = 0;
  pieces_ = std::move(pieces);
  large_ = true;
  return true;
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
  if (!large_ && size_ + length + BODY_PADDING > PIECES_FROM && !split())
    return false;
  if (large_) {
    if (!append_pieces(data, length))
      return false;
  } else {
    if (size_ + length + BODY_PADDING > capacity_ && !grow(size_ + length))
      return false;
    std::memcpy(data_ + size_, data, length);
    std::memset(data_ + size_ + length, 0, BODY_PADDING);
  }
  size_ += length;
  HELD.fetch_add(length, std::memory_order_relaxed);
  return true;
}

void Body::copy_to(char* out) const {
  if (!large_) {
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
  if (!large_)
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
