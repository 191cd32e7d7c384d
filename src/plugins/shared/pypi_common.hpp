#pragma once

#include "http/client.hpp"
#include "platform/async/task.hpp"
#include "platform/error.hpp"
#include "plugin/dependency.hpp"

#include <string>
#include <string_view>

namespace bramix::plugins::pypi {

// The first position of one of the requirement operator characters "<>=!~", or npos.
std::size_t find_operator(std::string_view text);

// The project document of the package index, as far as the plugins read it.
struct PypiInfo {
  std::string version;
};
struct PypiResponse {
  PypiInfo info;
};

// Whether `current` already admits the index's newest version `latest`: by the specifier set
// when both parse, "*" admits any valid version, otherwise only the same text does.
bool is_up_to_date(std::string_view current, std::string_view latest);

// The newest release of `name` (put into the path unchanged): the document's "info.version".
async::Task<Result<std::string>> fetch_latest(http::Client client, std::string name);

// `dep` with `latest` and `up_to_date` set, or the look-up's error.
async::Task<Result<Dependency>> look_up(http::Client client, Dependency dep);

// `dep` looked up: `latest` and `up_to_date` set, or the failure warning written and marked.
async::Task<Dependency> check_dependency(http::Client client, Dependency dep);

} // namespace bramix::plugins::pypi
