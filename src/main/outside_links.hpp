#pragma once

#include "plugin/plugin.hpp"

#include <optional>

namespace bramix {

// The first manifest of the pair (plugin, dir) whose path, every link resolved, lies outside
// `canonical_root` (the walk's root, itself resolved); none when all lie inside. Such a pair is
// neither read nor written: a link could make the tool list, send or overwrite any file.
std::optional<fs::path> manifest_outside_root(const Plugin& plugin, const fs::path& dir,
                                              const fs::path& canonical_root);

// Writes the warning that the pair of `link` is skipped, on standard error.
void warn_outside_link(const fs::path& link);

} // namespace bramix
