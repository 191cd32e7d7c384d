#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace bramix::http {

// A received body. A small one is one growable buffer. A large one whose length is known up front
// takes one block of that length from memory the process keeps; one of unknown length is a list
// of equal pieces from a kept pool. Either way receiving writes into memory that earlier bodies
// already used instead of into fresh pages, whose first touch costs far more than the copy
// itself. A very large body of unknown length moves into pages of its own, grown in place, so it
// is whole without being held twice. Whole, the bytes are always followed by BODY_PADDING zeroed
// bytes, so a JSON document is decoded where it lies.
class Body {
public:
  // The free bytes after the end; at least what the JSON decoder reads past a document.
  static constexpr std::size_t BODY_PADDING = 64;
  // The memory kept for blocks: as much as the transport lets bodies hold at once.
  static constexpr std::size_t KEPT_MEMORY = std::size_t{32} << 20;

  // The bytes in one piece, readable up to `padded_size` (`size` plus at least the padding).
  struct Flat {
    const char* data = nullptr;
    std::size_t size = 0;
    std::size_t padded_size = 0;
    std::string_view view() const { return {data, size}; }
  };

  Body() = default;
  Body(const Body&) = delete;
  Body& operator=(const Body&) = delete;
  Body(Body&& other) noexcept;
  Body& operator=(Body&& other) noexcept;
  ~Body();

  // Prepares for `size` bytes in all; false when memory is short.
  bool reserve(std::size_t size);
  // For an empty body of known length: room for exactly `size` bytes, for a large body one block
  // of the kept memory, or of fresh pages when `alone` (nothing else is held, so waiting would
  // free none). False when there is no room now; the body is then unchanged.
  bool take_block(std::size_t size, bool alone);
  // Appends; false when memory is short (the body is then unchanged).
  bool append(const char* data, std::size_t length);

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // The bytes in one piece. A body kept in pieces is copied into a buffer of the calling thread,
  // valid until that thread's next call (the buffer is reused, so its pages are warm). Its data
  // is null when memory is short.
  Flat flat() const;
  std::string to_string() const;

  // The bytes held by all bodies of the process (their sizes, added up), from any thread.
  static std::size_t held_bytes();
  // Called on the releasing thread after a body gave back bytes; one hook for the process.
  static void set_release_hook(void (*hook)());

private:
  static constexpr char EMPTY[BODY_PADDING + 1] = {};

  // Grows the single buffer to hold at least `needed` bytes plus the padding.
  bool grow(std::size_t needed);
  // Moves the bytes of the single buffer or block into pieces; false when memory is short.
  bool split();
  // Moves the bytes into fresh pages with room for `end` bytes; false when memory is short.
  bool to_pages(std::size_t end);
  // Grows the pages of a Pages body to hold `end` bytes, without copying.
  bool grow_pages(std::size_t end);
  // Makes room for `end` bytes (the padding included), moving the bytes where that many belong;
  // false when memory is short (the body is then unchanged).
  bool make_room(std::size_t end);
  void free_contiguous();
  bool append_pieces(const char* data, std::size_t length);
  void copy_to(char* out) const;
  void release();

  enum class Storage : unsigned char {
    Buffer, // data_ from malloc
    Block,  // data_ a block of the kept memory
    Pages,  // data_ fresh pages of its own
    Pieces, // pieces_
  };

  Storage storage_ = Storage::Buffer;
  // The contiguous bytes, unless in pieces.
  char* data_ = nullptr;
  // Bytes usable from data_: the size, the free room and the padding.
  std::size_t capacity_ = 0;
  // The pieces: each full but the last.
  std::vector<char*> pieces_;
  std::size_t size_ = 0;
};

} // namespace bramix::http
