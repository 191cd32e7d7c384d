/*
 * Pairs each fuzz entry function with its name in one constant table, which entries() hands out as
 * a span.
 */
#include "entries.hpp"

namespace bramix::fuzz {

namespace {

// The order listed here is the order entries() returns.
constexpr Entry ENTRIES[] = {
    {"toml_edit", toml_edit},
    {"package_json", package_json},
    {"requirement_line", requirement_line},
    {"pep508", pep508},
    {"image_line", image_line},
    {"uses_value", uses_value},
    {"workflow_yaml", workflow_yaml},
    {"npm_range", npm_range},
    {"cargo_req", cargo_req},
    {"pep440", pep440},
    {"json_record", json_record},
};

} // namespace

std::span<const Entry> entries() {
  return ENTRIES;
}

} // namespace bramix::fuzz
