#pragma once

#include "config/config.hpp"
#include "platform/async/task.hpp"
#include "platform/error.hpp"
#include "plugin/plugin.hpp"

#include <toml++/toml.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// What the plugins of TOML manifests (Cargo.toml, pyproject.toml) share: parsing, listing a
// manifest file, and the checked rewrite of one.
namespace bramix::plugins::toml_manifest {

// The parsed document, or the parser's "{description} at line {l}, column {c}".
Result<toml::table> parse(std::string_view text);

// The dependencies `list` finds in the manifest at `path`, read as UTF-8; its errors carry
// "failed to read {path}" or "failed to parse {path}".
Result<DependencyList> list_file(const fs::path& path,
                                 Result<DependencyList> (*list)(std::string_view text));

// The manifest text with the chosen candidates moved to their newest versions.
using RewriteText = std::function<Result<std::string>(std::string_view, const DependencyList&)>;

// Updates the manifest at `path` of `owner`'s `dir`: read and parsed before the look-ups, so a
// broken file costs no requests; the selected candidates rewritten; written only when the edited
// text still parses ("refusing to write {path}: ..." otherwise). The number of entries rewritten.
async::Task<Result<std::size_t>> update_file(const Plugin& owner, const fs::path& dir,
                                             fs::path path,
                                             const std::vector<std::string>& selected,
                                             const Config& config, RewriteText rewrite);

} // namespace bramix::plugins::toml_manifest
