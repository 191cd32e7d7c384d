#include "plugins/shared/pypi_common.hpp"

#include "http/fetch.hpp"
#include "http/services.hpp"
#include "platform/json/record.hpp"
#include "platform/versioning/pep440.hpp"
#include "platform/versioning/poetry.hpp"
#include "plugin/common.hpp"
#include "plugin/remote_text.hpp"

#include <functional>
#include <tuple>

namespace bramix::json {
template <> struct Record<plugins::pypi::PypiInfo> {
  static constexpr std::string_view name = "PypiInfo";
  static constexpr auto fields = std::tuple{required("version", &plugins::pypi::PypiInfo::version)};
};
template <> struct Record<plugins::pypi::PypiResponse> {
  static constexpr std::string_view name = "PypiResponse";
  static constexpr auto fields = std::tuple{required("info", &plugins::pypi::PypiResponse::info)};
};
} // namespace bramix::json

namespace bramix::plugins::pypi {

std::size_t find_operator(std::string_view text) {
  return text.find_first_of("<>=!~");
}

bool admits(std::string_view requirement, std::string_view latest, Grammar grammar) {
  namespace pep440 = versioning::pep440;
  namespace poetry = versioning::poetry;
  auto version = pep440::parse_version(latest);
  if (!version)
    return false;
  if (grammar == Grammar::Poetry) {
    auto constraint = poetry::parse_constraint(requirement);
    return constraint && poetry::allows(*constraint, *version);
  }
  if (requirement == "*")
    return true;
  auto set = pep440::parse_specifiers(requirement);
  return set && pep440::contains(*set, *version);
}

bool is_up_to_date(std::string_view current, std::string_view latest, Grammar grammar) {
  return current == latest || admits(current, latest, grammar);
}

bool may_keep_range(std::string_view new_spec, std::string_view latest, Grammar grammar) {
  return !versioning::pep440::parse_version(latest) || admits(new_spec, latest, grammar);
}

async::Task<Result<std::string>> fetch_latest(http::Client client, std::string name) {
  std::function<http::Request()> request = [client = std::move(client),
                                            url = http::pypi_url() + "/pypi/" + name + "/json"] {
    return http::Request{client, url, {}};
  };
  auto document = co_await http::get_json_with_retries<PypiResponse>(std::move(request));
  if (!document)
    co_return fail(std::move(document.error()));
  if (auto accepted = plugin::accept_remote(plugin::RemoteGrammar::Pep440, document->info.version);
      !accepted)
    co_return fail(std::move(accepted.error()));
  co_return std::move(document->info.version);
}

async::Task<Result<Dependency>> look_up(http::Client client, Dependency dep, Grammar grammar) {
  auto latest = co_await fetch_latest(std::move(client), dep.name);
  if (!latest)
    co_return fail(std::move(latest.error()));
  dep.up_to_date = is_up_to_date(dep.current, *latest, grammar);
  dep.latest = std::move(*latest);
  co_return dep;
}

async::Task<Dependency> check_dependency(http::Client client, Dependency dep) {
  auto found = co_await look_up(std::move(client), dep);
  if (!found)
    co_return plugin::mark_lookup_failed(std::move(dep), found.error());
  co_return std::move(*found);
}

} // namespace bramix::plugins::pypi
