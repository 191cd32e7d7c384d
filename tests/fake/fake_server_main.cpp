// The fake remote services as a standalone process for end-to-end tests:
//   fake_server --script script.json [--log requests.jsonl]
// prints its port on the first line of standard output, then serves until it is killed or its
// standard input closes.

#include "fake/fake_server.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
  std::string script_path;
  std::string log_path;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--script" && i + 1 < argc) {
      script_path = argv[++i];
    } else if (arg == "--log" && i + 1 < argc) {
      log_path = argv[++i];
    } else {
      fmt::print(stderr, "usage: fake_server --script script.json [--log requests.jsonl]\n");
      return 2;
    }
  }
  // Declared before the server, so they outlive its threads.
  std::ofstream log;
  std::mutex log_mutex;
  auto start = std::chrono::steady_clock::now();
  try {
    bramix::fake::Server server;
    if (!script_path.empty()) {
      std::ifstream in(script_path);
      if (!in) {
        fmt::print(stderr, "fake_server: cannot read {}\n", script_path);
        return 1;
      }
      nlohmann::json script = nlohmann::json::parse(in);
      server.load_script(script, std::filesystem::path(script_path).parent_path());
    }
    if (!log_path.empty()) {
      log.open(log_path, std::ios::app);
      server.on_request([&](const bramix::fake::RecordedRequest& request) {
        nlohmann::json line;
        line["method"] = request.method;
        line["target"] = request.target;
        nlohmann::json headers = nlohmann::json::array();
        for (const auto& [name, value] : request.headers)
          headers.push_back({name, value});
        line["headers"] = headers;
        line["time_ms"] =
            std::chrono::duration_cast<std::chrono::milliseconds>(request.time - start).count();
        std::lock_guard lock(log_mutex);
        log << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
        log.flush();
      });
    }
    std::cout << server.port() << std::endl;
    // Serve until standard input reaches its end (or the process is killed).
    char buffer[256];
    while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
  } catch (const std::exception& e) {
    fmt::print(stderr, "fake_server: {}\n", e.what());
    return 1;
  }
  return 0;
}
