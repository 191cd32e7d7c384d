#pragma once

#include "platform/error.hpp"

#include <cstdint>
#include <functional>
#include <optional>

namespace bramix::term {

enum class KeyKind : std::uint8_t {
  Up,
  Down,
  Left,
  Right,
  Enter,
  Escape,
  Space,
  Backspace,
  Tab,
  BackTab,
  Delete,
  Insert,
  Home,
  End,
  PageUp,
  PageDown,
  CtrlC,
  Char, // a printable character other than space, in `Key::ch`
  Unknown,
};

// One key press. `ch` is the character's code point for `KeyKind::Char`, 0 otherwise.
struct Key {
  KeyKind kind = KeyKind::Unknown;
  char32_t ch = 0;

  static Key of(KeyKind kind) { return Key{kind, 0}; }
  static Key character(char32_t c) { return Key{KeyKind::Char, c}; }
  // Whether this is the printable character `c` (case-sensitive).
  bool is(char32_t c) const { return kind == KeyKind::Char && ch == c; }
  bool operator==(const Key&) const = default;
};

// How long the rest of an escape sequence may take before a lone Escape is assumed.
inline constexpr int ESCAPE_TIMEOUT_MS = 100;

// Gives the next input byte; waits at most `timeout_ms` (negative: without limit) and gives
// nothing when none came in time.
using NextByte = std::function<Result<std::optional<unsigned char>>(int timeout_ms)>;

// Decodes one key press from `next`: control keys, UTF-8 characters, and the CSI ("ESC [") and
// SS3 ("ESC O") forms of the arrow and editing keys. An Escape with nothing after it within
// `ESCAPE_TIMEOUT_MS` is Escape; a sequence not known here is Unknown. Fails only when `next` does.
Result<Key> decode_key(const NextByte& next);

// Reads one key press from the terminal `fd` in raw mode (entered for the read and restored after;
// hold a `RawMode` around a series of reads to keep typed keys from echoing between them). When
// `fd` is not a terminal, reads nothing and gives Unknown at once. Errors carry the system's
// message; the end of input is an error too, so a caller never spins on a closed keyboard.
Result<Key> read_key(int fd);

// `read_key` on the keyboard (`keyboard_fd()`).
Result<Key> read_key();

} // namespace bramix::term
