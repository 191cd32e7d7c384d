#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

namespace bramix {

// The contents of one `.bramixrc`; a member the file does not give stays absent.
struct RcFile {
  std::optional<bool> preserve_range;
  std::optional<std::size_t> cargo_concurrency;
  std::optional<std::size_t> npm_concurrency;
  std::optional<std::size_t> pypi_concurrency;
  std::optional<std::size_t> github_actions_concurrency;
  std::optional<std::size_t> docker_concurrency;

  // Reads and decodes the file at `path`. Absent, silently, when it cannot be read as UTF-8 text;
  // absent with a warning on standard error naming the path when it cannot be decoded.
  static std::optional<RcFile> load(const std::filesystem::path& path);

  // Decodes `text` as JSON (an object, or an array in member order) or else as TOML; absent when
  // neither gives a valid record.
  static std::optional<RcFile> decode(std::string_view text);
};

} // namespace bramix
