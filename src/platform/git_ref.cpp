/*
 * Checks a name below refs/ in two passes: whole-name rules and forbidden bytes across the full
 * string first, then each slash-separated component through valid_component.
 */
#include "platform/git_ref.hpp"

namespace bramix::git_ref {

namespace {

bool valid_component(std::string_view piece) {
  return !piece.empty() && !piece.starts_with('.') && !piece.ends_with(".lock");
}

} // namespace

bool valid_below_refs(std::string_view name) {
  if (name.empty() || name.ends_with('.') || name.find("..") != std::string_view::npos ||
      name.find("@{") != std::string_view::npos)
    return false;
  for (char c : name) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f ||
        std::string_view(" ~^:?*[\\").find(c) != std::string_view::npos)
      return false;
  }
  // Leading, trailing or doubled "/" leave an empty component.
  std::size_t start = 0;
  while (true) {
    // When no slash remains, slash is npos and npos - start is so large that substr takes the rest
    // of the name as the last component.
    std::size_t slash = name.find('/', start);
    if (!valid_component(name.substr(start, slash - start)))
      return false;
    if (slash == std::string_view::npos)
      return true;
    start = slash + 1;
  }
}

} // namespace bramix::git_ref
