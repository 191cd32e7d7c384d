#pragma once

// The Python package index's JSON API, through the JSON fetch with retries and a plain client.
// The package name goes into the path unchanged: no escaping, no normalisation.

#include "http/fetch.hpp"
#include "platform/json/record.hpp"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace bramix::http {

struct PypiInfo {
  std::string version;
};

// The project document as the plugins read it: the newest release.
struct PypiResponse {
  PypiInfo info;
};

struct PypiProjectInfo {
  // Absent: empty; null makes the document invalid.
  std::map<std::string, std::string> project_urls;
  std::optional<std::string> home_page;
};

// The project document as the analysis reads it: the project's links.
struct PypiProjectResponse {
  PypiProjectInfo info;
};

struct PypiVersionInfo {
  std::optional<std::vector<std::string>> requires_dist;
};

// The release document: the release's requirement lines.
struct PypiVersionResponse {
  PypiVersionInfo info;
};

// "{pypi}/pypi/{name}/json"
std::string pypi_project_url(std::string_view name);
// "{pypi}/pypi/{name}/{version}/json"
std::string pypi_release_url(std::string_view name, std::string_view version);

async::Task<Result<PypiResponse>> fetch_pypi_project(Client client, std::string name);
async::Task<Result<PypiProjectResponse>> fetch_pypi_project_links(Client client, std::string name);
async::Task<Result<PypiVersionResponse>> fetch_pypi_release(Client client, std::string name,
                                                            std::string version);

} // namespace bramix::http

template <> struct bramix::json::Record<bramix::http::PypiInfo> {
  static constexpr std::string_view name = "PypiInfo";
  static constexpr auto fields =
      std::tuple{json::required("version", &bramix::http::PypiInfo::version)};
};

template <> struct bramix::json::Record<bramix::http::PypiResponse> {
  static constexpr std::string_view name = "PypiResponse";
  static constexpr auto fields =
      std::tuple{json::required("info", &bramix::http::PypiResponse::info)};
};

template <> struct bramix::json::Record<bramix::http::PypiProjectInfo> {
  static constexpr std::string_view name = "PypiProjectInfo";
  static constexpr auto fields =
      std::tuple{json::defaulted("project_urls", &bramix::http::PypiProjectInfo::project_urls),
                 json::optional("home_page", &bramix::http::PypiProjectInfo::home_page)};
};

template <> struct bramix::json::Record<bramix::http::PypiProjectResponse> {
  static constexpr std::string_view name = "PypiProjectResponse";
  static constexpr auto fields =
      std::tuple{json::required("info", &bramix::http::PypiProjectResponse::info)};
};

template <> struct bramix::json::Record<bramix::http::PypiVersionInfo> {
  static constexpr std::string_view name = "PypiVersionInfo";
  static constexpr auto fields =
      std::tuple{json::optional("requires_dist", &bramix::http::PypiVersionInfo::requires_dist)};
};

template <> struct bramix::json::Record<bramix::http::PypiVersionResponse> {
  static constexpr std::string_view name = "PypiVersionResponse";
  static constexpr auto fields =
      std::tuple{json::required("info", &bramix::http::PypiVersionResponse::info)};
};
