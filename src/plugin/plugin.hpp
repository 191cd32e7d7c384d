#pragma once

#include "config/config.hpp"
#include "http/client.hpp"
#include "platform/async/task.hpp"
#include "platform/error.hpp"
#include "platform/walk/listing.hpp"
#include "plugin/dependency.hpp"

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace bramix {

namespace fs = std::filesystem;

using DependencyList = std::vector<Dependency>;

// The contract of an ecosystem plugin. A plugin value holds only its HTTP client.
class Plugin {
public:
  explicit Plugin(http::Client client) : client_(std::move(client)) {}
  virtual ~Plugin() = default;

  virtual std::string_view name() const = 0;
  virtual std::string_view file_name() const = 0;
  // Whether `dir` holds this plugin's manifest; reads the directory for `detect_in`.
  bool detect(const fs::path& dir) const;
  // `detect` answered from `listing`, one read of `dir` that every plugin shares, so that names
  // absent from it cost no system call. Default: `dir / file_name()` exists as a regular file or
  // a directory (links followed).
  virtual bool detect_in(const fs::path& dir, const walk::Listing& listing) const;
  // Default: "{name} ({file_name})".
  virtual std::string display_name(const fs::path& dir) const;
  virtual async::Task<Result<DependencyList>> list_dependencies(const fs::path& dir) const = 0;
  virtual async::Task<Result<DependencyList>> check_updates(const fs::path& dir,
                                                            const Config& config) const = 0;
  // Rewrites the manifest(s) for the selected upgrade candidates; the number of entries whose
  // text was rewritten, which leaves out those that could not be (each says why on stderr).
  virtual async::Task<Result<std::size_t>> update(const fs::path& dir,
                                                  const std::vector<std::string>& selected,
                                                  const Config& config) const = 0;

  const http::Client& client() const { return client_; }

private:
  http::Client client_;
};

namespace plugin {

// The characters before the first ASCII digit; the whole text when it holds none.
std::string range_prefix(std::string_view text);

// The upgrade candidates, in order, whose name is one of `selected` (all when it is empty).
DependencyList select_for_update(DependencyList deps, const std::vector<std::string>& selected);

} // namespace plugin

} // namespace bramix
