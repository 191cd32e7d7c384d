#pragma once

// Runs the analysis on the real event loop against the in-process fake services.

#include "fake/fake_server.hpp"
#include "platform/async/runtime.hpp"
#include "platform/async/task.hpp"
#include "report/github_refs.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace bramix::report::testing {

// Drives `body` to its end on a fresh runtime and gives its value.
template <class T> T run(std::function<async::Task<T>()> body) {
  std::optional<T> out;
  async::run_main([&]() -> async::Task<int> {
    out.emplace(co_await body());
    co_return 0;
  });
  return std::move(*out);
}

// Every remote service of the analysis played by one fake server; no token, a new run.
class FakeServicesTest : public ::testing::Test {
protected:
  void SetUp() override {
    ::setenv("no_proxy", "127.0.0.1", 1);
    ::unsetenv("GITHUB_TOKEN");
    for (const char* name : SERVICES)
      ::setenv(name, server.url().c_str(), 1);
    reset_github_memo();
  }
  void TearDown() override {
    for (const char* name : SERVICES)
      ::unsetenv(name);
  }

  // The requests whose target starts with `prefix`.
  std::size_t requests_under(std::string_view prefix) const {
    std::size_t count = 0;
    for (const auto& request : server.requests())
      count += request.target.starts_with(prefix) ? 1 : 0;
    return count;
  }

  static constexpr const char* SERVICES[] = {"BRAMIX_NPM_REGISTRY_URL", "BRAMIX_CRATES_API_URL",
                                             "BRAMIX_PYPI_URL", "BRAMIX_GITHUB_API_URL"};
  fake::Server server;
};

// A matching-refs target as the fake server sees it ("/" of the ref sent as "%2F").
inline std::string refs_target(std::string_view owner_repo, std::string_view kind,
                               std::string_view ref) {
  std::string escaped;
  for (char c : ref)
    escaped += c == '/' ? std::string("%2F") : std::string(1, c);
  return "/repos/" + std::string(owner_repo) + "/git/matching-refs/" + std::string(kind) + "/" +
         escaped;
}

// A matching-refs answer holding exactly the full ref "refs/{kind}/{ref}".
inline fake::Answer ref_found(std::string_view kind, std::string_view ref) {
  return fake::Answer::json(R"([{"ref":"refs/)" + std::string(kind) + "/" + std::string(ref) +
                            R"(","object":{"sha":"abc"}}])");
}

} // namespace bramix::report::testing
