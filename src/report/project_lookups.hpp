#pragma once

// The project look-ups with which the registry branches start: a package's source repository
// as its registry states it, and its homepage or changelog page. Any failure gives (none, none).

#include "platform/async/task.hpp"
#include "platform/json/record.hpp"
#include "report/versions.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace bramix::report {

struct ProjectLinks {
  std::optional<std::string> repository;
  std::optional<std::string> second; // homepage (Cargo, npm) or changelog page (PyPI)
};

struct CargoCrateMeta {
  std::optional<std::string> repository;
  std::optional<std::string> homepage;
};

struct CargoMetaResponse {
  CargoCrateMeta crate;
};

struct PypiProjectInfo {
  std::vector<std::pair<std::string, std::string>> project_urls; // label to URL, document order
  std::optional<std::string> home_page;
};

struct PypiProjectResponse {
  PypiProjectInfo info;
};

async::Task<ProjectLinks> cargo_repository(std::string name);
// npm's links, from the package document (top level, else the entry of `target`), else from the
// version document of `target`, which the public registry's abbreviated document leaves out.
async::Task<ProjectLinks> npm_repository(std::string name, std::string target);
async::Task<ProjectLinks> pypi_repository(std::string name);

// `known` (links read from the package document) with what it lacks taken from the version
// document `/{name}/{target}`, which is asked only when `known` has no repository.
async::Task<ProjectLinks> npm_project_links(std::string name, std::string target,
                                            NpmProjectLinks known);

// The repository and changelog entries of a PyPI project's links: the first whose label holds
// "source", "repository" or "github" (else `home_page`), and the first whose label holds
// "changelog", "release" or "news", labels compared in ASCII small letters.
ProjectLinks pypi_project_links(const PypiProjectInfo& info);

} // namespace bramix::report

template <> struct bramix::json::Record<bramix::report::CargoCrateMeta> {
  using T = bramix::report::CargoCrateMeta;
  static constexpr std::string_view name = "CargoCrateMeta";
  static constexpr bool allow_array = true;
  static constexpr bool deny_duplicates = true;
  static constexpr auto fields = std::tuple{json::optional("repository", &T::repository),
                                            json::optional("homepage", &T::homepage)};
};

template <> struct bramix::json::Record<bramix::report::CargoMetaResponse> {
  using T = bramix::report::CargoMetaResponse;
  static constexpr std::string_view name = "CargoMetaResponse";
  static constexpr bool allow_array = true;
  static constexpr bool deny_duplicates = true;
  static constexpr auto fields = std::tuple{json::required("crate", &T::crate)};
};

template <> struct bramix::json::Record<bramix::report::PypiProjectInfo> {
  using T = bramix::report::PypiProjectInfo;
  static constexpr std::string_view name = "PypiProjectInfo";
  static constexpr bool allow_array = true;
  static constexpr bool deny_duplicates = true;
  static constexpr auto fields = std::tuple{json::defaulted("project_urls", &T::project_urls),
                                            json::optional("home_page", &T::home_page)};
};

template <> struct bramix::json::Record<bramix::report::PypiProjectResponse> {
  using T = bramix::report::PypiProjectResponse;
  static constexpr std::string_view name = "PypiProjectResponse";
  static constexpr bool allow_array = true;
  static constexpr bool deny_duplicates = true;
  static constexpr auto fields = std::tuple{json::required("info", &T::info)};
};
