#include "platform/term/keys.hpp"

#include "platform/async/interrupt.hpp"
#include "platform/term/terminal.hpp"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace bramix::term {
namespace {

// The cursor keys that CSI and SS3 sequences share, by their final byte.
Key cursor_key(unsigned char final_byte) {
  switch (final_byte) {
  case 'A':
    return Key::of(KeyKind::Up);
  case 'B':
    return Key::of(KeyKind::Down);
  case 'C':
    return Key::of(KeyKind::Right);
  case 'D':
    return Key::of(KeyKind::Left);
  case 'H':
    return Key::of(KeyKind::Home);
  case 'F':
    return Key::of(KeyKind::End);
  default:
    return Key{};
  }
}

// The key for the final byte of a CSI sequence with parameter text `params`.
Key csi_key(const std::string& params, unsigned char final_byte) {
  if (final_byte == 'Z')
    return Key::of(KeyKind::BackTab);
  if (final_byte != '~')
    return cursor_key(final_byte);
  // "ESC [ n ~" and "ESC [ n ; modifier ~": the first number names the key.
  std::string first = params.substr(0, params.find(';'));
  if (first == "1" || first == "7")
    return Key::of(KeyKind::Home);
  if (first == "2")
    return Key::of(KeyKind::Insert);
  if (first == "3")
    return Key::of(KeyKind::Delete);
  if (first == "4" || first == "8")
    return Key::of(KeyKind::End);
  if (first == "5")
    return Key::of(KeyKind::PageUp);
  if (first == "6")
    return Key::of(KeyKind::PageDown);
  return Key{};
}

Key ss3_key(unsigned char b) {
  return cursor_key(b);
}

Result<Key> decode_escape(const NextByte& next) {
  auto second = next(ESCAPE_TIMEOUT_MS);
  if (!second)
    return fail(second.error());
  if (!*second)
    return Key::of(KeyKind::Escape);
  unsigned char b = **second;
  if (b == 0x1b)
    return Key::of(KeyKind::Escape); // Escape pressed twice in quick succession
  if (b == 'O') {
    auto third = next(ESCAPE_TIMEOUT_MS);
    if (!third)
      return fail(third.error());
    return *third ? ss3_key(**third) : Key{};
  }
  if (b != '[')
    return Key{}; // Alt with a key, or something else this program has no use for
  // CSI: parameter bytes 0x30-0x3F, intermediate bytes 0x20-0x2F, one final byte 0x40-0x7E.
  // The length bound keeps garbage from being swallowed without end.
  std::string params;
  for (int i = 0; i < 32; ++i) {
    auto c = next(ESCAPE_TIMEOUT_MS);
    if (!c)
      return fail(c.error());
    if (!*c)
      return Key{};
    unsigned char byte = **c;
    if (byte >= 0x40 && byte <= 0x7e)
      return csi_key(params, byte);
    if (byte < 0x20 || byte > 0x3f)
      return Key{};
    params += static_cast<char>(byte);
  }
  return Key{};
}

Result<Key> decode_utf8(unsigned char lead, const NextByte& next) {
  int extra = 0;
  char32_t cp = 0;
  if (lead >= 0xc2 && lead <= 0xdf) {
    extra = 1;
    cp = lead & 0x1fu;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    extra = 2;
    cp = lead & 0x0fu;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    extra = 3;
    cp = lead & 0x07u;
  } else {
    return Key{};
  }
  for (int i = 0; i < extra; ++i) {
    auto c = next(ESCAPE_TIMEOUT_MS);
    if (!c)
      return fail(c.error());
    if (!*c || (**c & 0xc0u) != 0x80u)
      return Key{};
    cp = (cp << 6) | (**c & 0x3fu);
  }
  bool overlong = (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000);
  if (overlong || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff) || cp < 0xa0)
    return Key{}; // not a character, or a C1 control
  return Key::character(cp);
}

} // namespace

Result<Key> decode_key(const NextByte& next) {
  auto first = next(-1);
  if (!first)
    return fail(first.error());
  if (!*first)
    return Key{};
  unsigned char b = **first;
  switch (b) {
  case 0x03:
    return Key::of(KeyKind::CtrlC);
  case 0x09:
    return Key::of(KeyKind::Tab);
  case '\r':
  case '\n':
    return Key::of(KeyKind::Enter);
  case 0x08:
  case 0x7f:
    return Key::of(KeyKind::Backspace);
  case ' ':
    return Key::of(KeyKind::Space);
  case 0x1b:
    return decode_escape(next);
  default:
    break;
  }
  if (b < 0x20)
    return Key{};
  if (b < 0x7f)
    return Key::character(b);
  return decode_utf8(b, next);
}

Result<Key> read_key(int fd) {
  // Not a terminal: no key can be read. Any other failure (a hung-up terminal gives EIO) is an
  // error, so a caller does not take it for an endless run of unknown keys.
  termios probe{};
  if (::tcgetattr(fd, &probe) != 0) {
    if (errno == ENOTTY || errno == EINVAL)
      return Key{};
    return fail(std::strerror(errno));
  }
  auto raw = RawMode::enter(fd);
  if (!raw)
    return fail(raw.error());
  NextByte next = [fd](int timeout_ms) -> Result<std::optional<unsigned char>> {
    // Also when waiting without limit: an interrupt ends the process from this wait, with the
    // terminal mode put back.
    pollfd p{fd, POLLIN, 0};
    int n = 0;
    while ((n = async::interrupt::poll({&p, 1}, timeout_ms)) < 0 && errno == EINTR) {
    }
    if (n < 0)
      return fail(std::strerror(errno));
    if (n == 0)
      return std::optional<unsigned char>{};
    unsigned char byte = 0;
    ssize_t got = 0;
    while ((got = ::read(fd, &byte, 1)) < 0 && errno == EINTR) {
    }
    if (got < 0)
      return fail(std::strerror(errno));
    if (got == 0)
      return fail("end of input on the terminal");
    return std::optional<unsigned char>{byte};
  };
  return decode_key(next);
}

Result<Key> read_key() {
  return read_key(keyboard_fd());
}

} // namespace bramix::term
