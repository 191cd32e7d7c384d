/*
 * Builds the URLs of the Python package index's JSON API from its base address and fetches three
 * document shapes through the JSON fetch with retries. The project URL serves two decodings: the
 * newest version, or the project's links. The name and version go into the path as given.
 */
#include "http/pypi.hpp"

#include "http/services.hpp"

namespace bramix::http {

namespace {

// The request maker is a named variable before the co_await, as the fetch requires. It copies the
// client and URL into every Request, since it is called once per attempt.
template <class T> async::Task<Result<T>> fetch(Client client, std::string url) {
  std::function<Request()> make = [client = std::move(client), url = std::move(url)] {
    return Request{client, url, {}};
  };
  co_return co_await get_json_with_retries<T>(std::move(make));
}

} // namespace

std::string pypi_project_url(std::string_view name) {
  return pypi_url() + "/pypi/" + std::string(name) + "/json";
}

std::string pypi_release_url(std::string_view name, std::string_view version) {
  return pypi_url() + "/pypi/" + std::string(name) + "/" + std::string(version) + "/json";
}

async::Task<Result<PypiResponse>> fetch_pypi_project(Client client, std::string name) {
  co_return co_await fetch<PypiResponse>(std::move(client), pypi_project_url(name));
}

// Same URL as fetch_pypi_project, decoded into the links record instead.
async::Task<Result<PypiProjectResponse>> fetch_pypi_project_links(Client client, std::string name) {
  co_return co_await fetch<PypiProjectResponse>(std::move(client), pypi_project_url(name));
}

async::Task<Result<PypiVersionResponse>> fetch_pypi_release(Client client, std::string name,
                                                            std::string version) {
  co_return co_await fetch<PypiVersionResponse>(std::move(client), pypi_release_url(name, version));
}

} // namespace bramix::http
