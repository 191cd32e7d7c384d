/*
 * Holds the PyPI helpers: Unicode-aware trimming and a UTF-8 check built on one code-point
 * decoder, a finder for requirement operators, and the look-up of a package's latest version from
 * the PyPI JSON document. The Record specializations let the JSON reader take only info.version
 * from the response, and both fields are required. look_up fetches the latest version, sets
 * up_to_date by testing it against the current specifier text, and then stores it.
 */
#include "plugins/pypi_common.hpp"

#include "http/fetch.hpp"
#include "http/services.hpp"
#include "platform/json/record.hpp"
#include "platform/versioning/pep440.hpp"

#include <functional>
#include <tuple>

namespace bramix::json {
template <> struct Record<plugins::pypi::PypiInfo> {
  static constexpr std::string_view name = "PypiInfo";
  static constexpr auto fields = std::tuple{required("version", &plugins::pypi::PypiInfo::version)};
};
template <> struct Record<plugins::pypi::PypiResponse> {
  static constexpr std::string_view name = "PypiResponse";
  static constexpr auto fields = std::tuple{required("info", &plugins::pypi::PypiResponse::info)};
};
} // namespace bramix::json

namespace bramix::plugins::pypi {

namespace {

// Decodes the code point starting at `i`; false when the bytes there are not well-formed UTF-8.
bool decode(std::string_view s, std::size_t i, char32_t& cp, std::size_t& len) {
  // A byte below 0x80 is a whole code point by itself.
  auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) {
    cp = b;
    len = 1;
    return true;
  }
  // The lead byte's high bits fix the length n and keep its payload bits. `min` is the smallest
  // code point that length may carry, so overlong forms are rejected below. For example, 0xC3 0xA9
  // gives (0x03 << 6) | 0x29 = 0xE9, which is at least 0x80.
  std::size_t n = 0;
  char32_t min = 0;
  if ((b & 0xE0) == 0xC0) {
    n = 2;
    cp = b & 0x1F;
    min = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    n = 3;
    cp = b & 0x0F;
    min = 0x800;
  } else if ((b & 0xF8) == 0xF0) {
    n = 4;
    cp = b & 0x07;
    min = 0x10000;
  } else {
    return false;
  }
  // A sequence cut off by the end of the text is malformed, and no byte past the end is read.
  if (i + n > s.size())
    return false;
  for (std::size_t k = 1; k < n; ++k) {
    auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80)
      return false;
    cp = (cp << 6) | (c & 0x3F);
  }
  // Surrogate halves and values above U+10FFFF are no scalar values, so they count as malformed.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
    return false;
  len = n;
  return true;
}

// Length of the white-space code point ending just before `end`, or 0.
std::size_t space_before(std::string_view s, std::size_t end) {
  // Tries start points 1 to 4 bytes back from `end` and tests only the first one that decodes to a
  // code point ending exactly at `end`. For a no-break space C2 A0 at the end, len 1 fails because
  // A0 is no lead byte, and len 2 decodes U+00A0, giving 2.
  for (std::size_t len = 1; len <= 4 && len <= end; ++len) {
    char32_t cp = 0;
    std::size_t got = 0;
    if (decode(s, end - len, cp, got) && got == len)
      return is_unicode_space(cp) ? len : 0;
  }
  return 0;
}

} // namespace

bool is_unicode_space(char32_t cp) {
  switch (cp) {
  case U'\t':
  case U'\n':
  case U'\v':
  case U'\f':
  case U'\r':
  case U' ':
  case 0x85:
  case 0xA0:
  case 0x1680:
  case 0x2028:
  case 0x2029:
  case 0x202F:
  case 0x205F:
  case 0x3000:
    return true;
  default:
    return cp >= 0x2000 && cp <= 0x200A;
  }
}

// Stops at the first malformed byte as well as at the first non-space, so nothing after invalid
// UTF-8 is trimmed.
std::string_view trim_start(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t cp = 0;
    std::size_t len = 0;
    if (!decode(text, i, cp, len) || !is_unicode_space(cp))
      break;
    i += len;
  }
  return text.substr(i);
}

// Steps back one whole space code point at a time; a 0 from space_before, whether for a non-space
// or for malformed bytes, ends the trim.
std::string_view trim_end(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    std::size_t len = space_before(text, end);
    if (len == 0)
      break;
    end -= len;
  }
  return text.substr(0, end);
}

std::string_view trim(std::string_view text) {
  return trim_end(trim_start(text));
}

bool is_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    std::size_t len = 0;
    if (!decode(text, i, cp, len))
      return false;
    i += len;
  }
  return true;
}

std::size_t find_operator(std::string_view text) {
  return text.find_first_of("<>=!~");
}

// When `latest` is no PEP 440 version, only exact text equality counts. Otherwise a current text
// that parses as a specifier set is up to date when the set contains `latest`. Any other text
// counts only as "*" or as `latest` itself.
bool is_up_to_date(std::string_view current, std::string_view latest) {
  namespace pep440 = versioning::pep440;
  auto version = pep440::parse_version(latest);
  if (!version)
    return current == latest;
  if (auto set = pep440::parse_specifiers(current))
    return pep440::contains(*set, *version);
  return current == "*" || current == latest;
}

async::Task<Result<std::string>> fetch_latest(http::Client client, std::string name) {
  // The request factory owns its client and its URL, the PyPI JSON document of `name` with `name`
  // inserted as given.
  std::function<http::Request()> request = [client = std::move(client),
                                            url = http::pypi_url() + "/pypi/" + name + "/json"] {
    return http::Request{client, url, {}};
  };
  auto document = co_await http::get_json_with_retries<PypiResponse>(std::move(request));
  if (!document)
    co_return fail(std::move(document.error()));
  co_return std::move(document->info.version);
}

async::Task<Result<Dependency>> look_up(http::Client client, Dependency dep) {
  auto latest = co_await fetch_latest(std::move(client), dep.name);
  if (!latest)
    co_return fail(std::move(latest.error()));
  // up_to_date must be computed before `*latest` is moved into dep.latest, or it would compare
  // against a moved-from string.
  dep.up_to_date = is_up_to_date(dep.current, *latest);
  dep.latest = std::move(*latest);
  co_return dep;
}

} // namespace bramix::plugins::pypi
