#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace bramix::http {

// A received body: a growable byte buffer that always keeps BODY_PADDING zeroed bytes after its
// end, so a JSON document can be decoded where it lies instead of being copied first. Large
// buffers are mapped pages that grow without copying.
class Body {
public:
  // The free bytes after the end; at least what the JSON decoder reads past a document.
  static constexpr std::size_t BODY_PADDING = 64;

  Body() = default;
  Body(const Body&) = delete;
  Body& operator=(const Body&) = delete;
  Body(Body&& other) noexcept;
  Body& operator=(Body&& other) noexcept;
  ~Body();

  // Makes room for `size` bytes in all (plus the padding); false when memory is short.
  bool reserve(std::size_t size);
  // Appends; false when memory is short (the body is then unchanged).
  bool append(const char* data, std::size_t length);

  const char* data() const { return data_ != nullptr ? data_ : EMPTY; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // The bytes that may be read from data(): size() plus at least BODY_PADDING.
  std::size_t padded_size() const { return data_ != nullptr ? capacity_ : BODY_PADDING; }
  std::string_view view() const { return {data(), size_}; }
  std::string to_string() const { return std::string(view()); }

  // The bytes held by all bodies of the process (their sizes, added up), from any thread.
  static std::size_t held_bytes();
  // Called on the releasing thread after a body gave back bytes; one hook for the process.
  static void set_release_hook(void (*hook)());

private:
  static constexpr char EMPTY[BODY_PADDING + 1] = {};

  // Grows the buffer to hold at least `needed` bytes plus the padding.
  bool grow(std::size_t needed);
  void release();

  char* data_ = nullptr;
  std::size_t size_ = 0;
  // Bytes usable from data_: the size, the free room and the padding.
  std::size_t capacity_ = 0;
  bool mapped_ = false;
};

} // namespace bramix::http
