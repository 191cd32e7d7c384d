// Many large answers at once through the real binary: together they hold far more than the
// memory the transport lets bodies take, so transfers wait for each other. Every look-up must
// still complete with the right answer, whether its length is declared, larger than all that
// memory on its own, compressed (declared smaller than it decodes), or sent in chunks without a
// length, small or large enough to leave the pieces for pages of its own.

#include "e2e/support.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>
#include <sstream>

namespace bramix::e2e {
namespace {

// A registry document of about `size` bytes whose latest version is 2.0.0.
std::string document(const std::string& name, std::size_t size) {
  std::string out = R"({"dist-tags":{"latest":"2.0.0"},"versions":{)";
  for (int i = 0; out.size() < size; ++i) {
    std::string version = "1.0." + std::to_string(i);
    out += "\"" + version + R"(":{"name":")" + name + R"(","version":")" + version +
           R"(","dist":{"shasum":"0123456789abcdef0123456789abcdef01234567"}},)";
  }
  return out + R"("2.0.0":{"name":")" + name + R"(","peerDependencies":{}}}})";
}

TEST(LargeBodies, AllLookUpsCompleteWhileTheyWaitForBodyMemory) {
  struct Group {
    const char* prefix;
    int count;
    std::size_t size;
    bool gzip;
    bool chunked = false;
  };
  const Group groups[] = {
      {"plain", 14, std::size_t{3} << 20, false},
      {"huge", 1, std::size_t{40} << 20, false},
      {"packed", 6, std::size_t{3} << 20, true},
      {"chunked", 6, std::size_t{3} << 20, false, true},
      {"chunked-huge", 2, std::size_t{40} << 20, false, true},
  };
  TempDir files;
  TempDir tree;
  nlohmann::json routes = nlohmann::json::object();
  nlohmann::json dependencies = nlohmann::json::object();
  std::set<std::string> expected;
  for (const Group& group : groups) {
    for (int i = 0; i < group.count; ++i) {
      std::string name = std::string(group.prefix) + "-" + std::to_string(i);
      std::string file = name + ".json";
      files.write(file, document(name, group.size));
      nlohmann::json answer = {{"body_file", file},
                               {"headers", {{"Content-Type", "application/json"}}}};
      if (group.gzip) {
        run_checked({"gzip", "-n", file}, files.path());
        answer["body_file"] = file + ".gz";
        answer["headers"]["Content-Encoding"] = "gzip";
      }
      if (group.chunked)
        answer["chunked"] = true;
      routes["/" + name] = answer;
      dependencies[name] = "^1.0.0";
      expected.insert(name);
    }
  }
  files.write("script.json", nlohmann::json{{"routes", routes}}.dump());
  FakeServer registry(files.path() / "script.json");
  tree.write("package.json", nlohmann::json{{"dependencies", dependencies}}.dump());

  // A deadline short enough that transfers stuck waiting for each other fail the test in time.
  RunResult run = run_bramix(tree.path(), {"check"},
                             {{"BRAMIX_NPM_REGISTRY_URL", registry.url()},
                              {"BRAMIX_NPM_CONCURRENCY", "16"},
                              {"BRAMIX_HTTP_DEADLINE_MS", "60000"}});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err.find("warning"), std::string::npos) << run.err;
  std::set<std::string> updated;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string name, current, arrow, latest;
    if (words >> name >> current >> arrow >> latest && arrow == "→" && latest == "2.0.0")
      updated.insert(name);
  }
  EXPECT_EQ(updated, expected) << run.out;
}

} // namespace
} // namespace bramix::e2e
