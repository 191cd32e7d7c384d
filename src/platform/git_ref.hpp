#pragma once

#include <string_view>

namespace bramix::git_ref {

// Whether "refs/{kind}/{name}" passes `git check-ref-format`: no control character, blank or
// any of "~^:?*[\", no "..", "@{" or trailing ".", and no component that is empty, starts with
// "." or ends with ".lock".
bool valid_below_refs(std::string_view name);

} // namespace bramix::git_ref
