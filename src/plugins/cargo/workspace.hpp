#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

// The workspace a Cargo manifest belongs to, as far as the plugin needs it: the crates whose
// source the workspace root overrides.
namespace bramix::plugins::cargo {

// The manifest of the nearest directory at or above `dir` whose Cargo.toml holds a `[workspace]`
// table. Above `dir` only directories at or below `scan_root` are looked at, so nothing outside
// the scanned tree is read. Manifests that cannot be read or parsed are passed over.
std::optional<std::filesystem::path> workspace_manifest(const std::filesystem::path& dir,
                                                        const std::filesystem::path& scan_root);

// The package names that the manifest text's `[patch.<registry>]` tables (any registry key) and
// `[replace]` table override: a patch entry's "package" member, else its key; a replace key's
// crate name (before its ':' or '@', after a source's '#'). Empty when the text does not parse.
std::set<std::string> overridden_crates(std::string_view text);

// `overridden_crates` of the workspace root of `dir`; empty when there is none.
std::set<std::string> workspace_overrides(const std::filesystem::path& dir,
                                          const std::filesystem::path& scan_root);

} // namespace bramix::plugins::cargo
