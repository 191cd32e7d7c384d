#pragma once

#include "http/client.hpp"
#include "platform/async/task.hpp"
#include "platform/error.hpp"
#include "plugin/dependency.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bramix::plugins::docker {

// At most this many pages of 100 tags are read per image.
inline constexpr int MAX_TAG_PAGES = 5;

// Every tag name of the Docker Hub repository ("library/nginx"), 100 a page, following `next`
// verbatim for at most five pages. Any failed page fails the whole listing.
async::Task<Result<std::vector<std::string>>> fetch_tags(http::Client client,
                                                         std::string repository);

// The newest tag of the image's shape above `current`, or none; "unsupported image registry"
// for images outside Docker Hub.
async::Task<Result<std::optional<std::string>>>
fetch_latest_tag(http::Client client, std::string name, std::string current);

// The record with `latest` and `up_to_date` set; a non-version tag costs no request. A failure
// becomes the per-dependency warning and `lookup_failed`.
async::Task<Dependency> check_dependency(http::Client client, Dependency dependency);

} // namespace bramix::plugins::docker
