/*
 * Builds client settings values. Both public builders go through build, which first makes sure the
 * shared transport is up, so a transport setup failure surfaces when a client is made.
 * github_client also adds a bearer Authorization header from the environment, after checking that
 * the token is UTF-8 and that the header value holds no control bytes.
 */
#include "http/client.hpp"

#include "http/transport.hpp"

#include <cstdlib>
#include <string_view>

namespace bramix::http {

namespace {

// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool valid_utf8(std::string_view text) {
  std::size_t i = 0;
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  while (i < text.size()) {
    unsigned char b0 = at(i);
    std::size_t len = 0;
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    if (b0 < 0x80) {
      ++i;
      continue;
    }
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      len = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      len = 3;
      lo = b0 == 0xE0 ? 0xA0 : lo;
      hi = b0 == 0xED ? 0x9F : hi;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      len = 4;
      lo = b0 == 0xF0 ? 0x90 : lo;
      hi = b0 == 0xF4 ? 0x8F : hi;
    } else {
      return false;
    }
    // The length is checked first, so a sequence cut off by the end of the text is rejected before
    // any byte past the end is read.
    if (i + len > text.size() || at(i + 1) < lo || at(i + 1) > hi)
      return false;
    for (std::size_t k = 2; k < len; ++k)
      if (at(i + k) < 0x80 || at(i + k) > 0xBF)
        return false;
    i += len;
  }
  return true;
}

// A header value may hold any byte but the controls below 0x20 (tab allowed) and 0x7F.
bool valid_header_value(std::string_view value) {
  for (char c : value) {
    auto b = static_cast<unsigned char>(c);
    if ((b < 0x20 && b != '\t') || b == 0x7F)
      return false;
  }
  return true;
}

Result<Client> build(std::vector<Header> default_headers) {
  if (Result<> transport = detail::ensure_transport(); !transport)
    return std::unexpected(std::move(transport.error()).context("failed to build HTTP client"));
  return Client{USER_AGENT, std::move(default_headers)};
}

} // namespace

Result<Client> default_client() {
  return build({});
}

Result<Client> github_client() {
  std::vector<Header> headers;
  const char* token = std::getenv("GITHUB_TOKEN");
  // An unset variable, or a token that is not UTF-8, leaves the client without the header rather
  // than failing.
  if (token != nullptr && valid_utf8(token)) {
    std::string value = std::string("Bearer ") + token;
    // A control byte in the token, such as a newline, fails the whole build instead of being sent.
    if (!valid_header_value(value))
      return std::unexpected(
          Error("failed to parse header value").context("invalid GITHUB_TOKEN header value"));
    headers.emplace_back("Authorization", std::move(value));
  }
  return build(std::move(headers));
}

} // namespace bramix::http
