/*
 * Runs the standalone fake server binary as a child process and checks that it answers from a JSON
 * script and logs every request. StandaloneServer spawns the binary with pipes on stdin and stdout
 * and reads the port the child prints on its first stdout line. It stops the child by closing
 * stdin and waiting for it to exit. The script has three routes: a JSON answer, a body served from
 * a file with an extra header, and a sequence of answers. The test compares both the answers and
 * the logged targets.
 */
#include "http/fetch.hpp"
#include "platform/async/runtime.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace bramix::http {
namespace {

namespace fs = std::filesystem;

// The standalone fake server, started with a script and stopped by closing its stdin.
class StandaloneServer {
public:
  StandaloneServer(const fs::path& script, const fs::path& log) {
    int in[2];
    int out[2];
    EXPECT_EQ(::pipe(in), 0);
    EXPECT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    // The child's copy of the write end is closed; otherwise closing stdin_ in the destructor
    // would never bring it end of file.
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string binary = BRAMIX_FAKE_SERVER;
    std::string script_text = script.string();
    std::string log_text = log.string();
    std::vector<char*> argv = {binary.data(),      const_cast<char*>("--script"),
                               script_text.data(), const_cast<char*>("--log"),
                               log_text.data(),    nullptr};
    EXPECT_EQ(posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    std::string line;
    char c = 0;
    // Reads one byte at a time up to the first newline, so nothing past the port line is consumed.
    while (::read(out[0], &c, 1) == 1 && c != '\n')
      line += c;
    ::close(out[0]);
    // An empty line, from a child that printed nothing, leaves port 0, and the test's ASSERT_GT
    // catches that.
    port_ = line.empty() ? 0 : std::stoi(line);
  }
  ~StandaloneServer() {
    ::close(stdin_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  StandaloneServer(const StandaloneServer&) = delete;
  StandaloneServer& operator=(const StandaloneServer&) = delete;
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int port() const { return port_; }

private:
  pid_t pid_ = 0;
  int stdin_ = -1;
  int port_ = 0;
};

TEST(StandaloneFakeServer, ServesItsScriptAndLogsRequests) {
  ::setenv("no_proxy", "127.0.0.1", 1);
  fs::path dir = fs::temp_directory_path() / ("bramix-fake-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "doc.json") << R"({"from":"file"})";
  std::ofstream(dir / "script.json") << R"({"routes": {
    "/json": {"json": {"a": 1}},
    "/file": {"body_file": "doc.json", "headers": {"X-Kind": "file"}},
    "/seq?x=1": [{"status": 503, "body": "busy"}, {"status": 201, "body": "made"}]
  }})";
  fs::path log = dir / "requests.jsonl";
  std::vector<std::pair<long, std::string>> seen;
  {
    StandaloneServer server(dir / "script.json", log);
    ASSERT_GT(server.port(), 0);
    std::string base = server.url();
    async::run_main([&]() -> async::Task<int> {
      for (const char* target : {"/json", "/file", "/seq?x=1", "/seq?x=1", "/seq?x=1", "/none"}) {
        Request request{*default_client(), base + target, {}};
        Result<Response> response = co_await send(std::move(request));
        EXPECT_TRUE(response);
        if (response)
          seen.emplace_back(response->status, response->body);
      }
      co_return 0;
    });
  }
  // The sequence route answers 503, then 201, and repeats its last answer on the third request. A
  // path with no route gets a 404 whose body names the path.
  std::vector<std::pair<long, std::string>> expected = {
      {200, R"({"a":1})"}, {200, R"({"from":"file"})"},          {503, "busy"}, {201, "made"},
      {201, "made"},       {404, "no answer scripted for /none"}};
  EXPECT_EQ(seen, expected);
  std::ifstream lines(log);
  std::string line;
  std::vector<std::string> targets;
  while (std::getline(lines, line)) {
    // The log holds one JSON object per line, in the order the requests arrived.
    nlohmann::json entry = nlohmann::json::parse(line);
    EXPECT_EQ(entry["method"], "GET");
    targets.push_back(entry["target"]);
  }
  EXPECT_EQ(targets, (std::vector<std::string>{"/json", "/file", "/seq?x=1", "/seq?x=1", "/seq?x=1",
                                               "/none"}));
  fs::remove_all(dir);
}

} // namespace
} // namespace bramix::http
