#include "plugins/npm/spec.hpp"

#include "platform/versioning/npm.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace bramix::plugins::npm {

namespace {

// Texts that start a git or tarball address, a code-host shorthand, or a local or workspace
// protocol.
constexpr std::array<std::string_view, 14> ELSEWHERE = {
    "git+",       "git://", "git@",  "http://", "https://", "github:",    "gitlab:",
    "bitbucket:", "gist:",  "file:", "link:",   "portal:",  "workspace:", "catalog:"};

bool names_elsewhere(std::string_view spec) {
  if (std::any_of(ELSEWHERE.begin(), ELSEWHERE.end(),
                  [spec](std::string_view lead) { return spec.starts_with(lead); }))
    return true;
  // No range holds a '/': the text is "owner/repo[#ref]" or a path.
  return spec.find('/') != std::string_view::npos;
}

bool is_ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_tag_char(char c) {
  return is_ascii_letter(c) || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
}

} // namespace

bool names_dist_tag(std::string_view range) {
  if (range.empty() || !is_ascii_letter(range.front()) ||
      !std::all_of(range.begin(), range.end(), is_tag_char))
    return false;
  return !versioning::npm::parse_range(range);
}

std::optional<RegistrySpec> registry_spec(std::string_view name, std::string_view spec) {
  constexpr std::string_view ALIAS = "npm:";
  if (!spec.starts_with(ALIAS)) {
    if (names_elsewhere(spec) || names_dist_tag(spec))
      return std::nullopt;
    return RegistrySpec{std::string(name), "", std::string(spec)};
  }
  // "npm:{package}@{range}"; the '@' of a scope ("npm:@s/p@^1") is no separator.
  std::string_view target = spec.substr(ALIAS.size());
  std::size_t at = target.rfind('@');
  if (at == 0 || at == std::string_view::npos)
    at = target.size();
  std::string_view package = target.substr(0, at);
  if (package.empty())
    return std::nullopt;
  std::string_view range = at < target.size() ? target.substr(at + 1) : std::string_view();
  if (names_dist_tag(range))
    return std::nullopt;
  return RegistrySpec{std::string(package), fmt::format("npm:{}@", package), std::string(range)};
}

} // namespace bramix::plugins::npm
