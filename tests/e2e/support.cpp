/*
 * Starts the built binary and the fake server as child processes whose standard streams are pipes,
 * and gathers their output and exit status. Each run of the binary gets a fresh environment: a
 * base that points home at one empty temporary directory and every service URL at a local port,
 * then the caller's variables on top. A child's two output pipes are drained together with poll
 * before the child is reaped, so a child that fills one pipe never stalls the test. The file
 * helpers create and remove temporary trees, wait for marker files, and read the pid, log and
 * target lists that fake children and the fake server write.
 */
#include "e2e/support.hpp"

#include "unit/term/pty.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

// The test process's own environment, handed to posix_spawnp when a caller passes no environment.
extern char** environ;

namespace bramix::e2e {

namespace {

// Home of every run: an empty directory, so no user configuration leaks into a test.
const fs::path& clean_home() {
  // Created once on first use and shared by every run in the process; it is removed at static
  // destruction.
  static TempDir home;
  return home.path();
}

// The parent's ends of the three pipes: `in` writes to the child's standard input, `out` and `err`
// read its output.
struct Child {
  pid_t pid = -1;
  int in = -1, out = -1, err = -1;
};

// The pointers refer to the strings' own buffers, so `items` must outlive the result; the trailing
// null ends the array as exec expects.
std::vector<char*> c_strings(std::vector<std::string>& items) {
  std::vector<char*> out;
  for (auto& s : items)
    out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

Child spawn(std::vector<std::string> argv, std::vector<std::string> env, const fs::path& cwd) {
  int in[2], out[2], err[2];
  // O_CLOEXEC keeps these pipe ends out of the child; dup2 onto 0, 1 and 2 clears the flag on the
  // copies only.
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC))
    throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  // An empty `cwd` leaves the child in the parent's working directory.
  if (!cwd.empty())
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  auto args = c_strings(argv);
  // An empty `env` means the child inherits this process's environment unchanged.
  std::vector<char*> envp = env.empty() ? std::vector<char*>{} : c_strings(env);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(),
                        env.empty() ? environ : envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop the child's ends, or reading `out` and `err` would never reach end of
  // file after the child exits.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (rc != 0)
    throw std::runtime_error("spawn failed: " + argv[0]);
  return Child{pid, in[1], out[0], err[0]};
}

// Reads both pipes to their end without blocking on either.
void drain(int out_fd, int err_fd, std::string& out, std::string& err) {
  // A descriptor set to -1 is ignored by poll, which is how a finished pipe drops out of the loop.
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  int open_count = 2;
  char buf[65536];
  while (open_count > 0) {
    // A failed poll, such as one interrupted by a signal, is simply retried.
    if (poll(fds, 2, -1) < 0)
      continue;
    for (int i = 0; i < 2; ++i) {
      // POLLHUP and POLLERR are included so a closed writer still leads to a read, which then
      // returns 0.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
        continue;
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
}

int wait_exit(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  // A normal exit returns its code; a signal gives 128 plus its number, so SIGKILL (9) yields 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

TempDir::TempDir() {
  // mkdtemp replaces the six X's with a unique suffix and creates the directory for the owner
  // only.
  std::string tmpl = (fs::temp_directory_path() / "bramix-e2e-XXXXXX").string();
  if (!mkdtemp(tmpl.data()))
    throw std::runtime_error("mkdtemp failed");
  // Resolves any symbolic links in the temporary path, so the stored path is the real one.
  path_ = fs::canonical(tmpl);
}

TempDir::~TempDir() {
  std::error_code ec;
  // Restores owner access on the top directory before removal; errors are collected in `ec` so the
  // destructor never throws.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

void TempDir::write(const fs::path& relative, std::string_view content) const {
  auto target = path_ / relative;
  fs::create_directories(target.parent_path());
  // Truncates an existing file; the temporary stream is flushed and closed at the end of the
  // statement.
  std::ofstream(target, std::ios::binary) << content;
}

std::string TempDir::read(const fs::path& relative) const {
  return read_file(path_ / relative);
}

std::string read_file(const fs::path& path) {
  // A missing or unreadable file yields an empty string, which await_marker relies on while a
  // marker is not yet written.
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

namespace {

// The environment of every run: a clean home, local proxies off, every service on a closed port.
EnvMap base_environment() {
  // Only the variables listed here reach the child, since spawn replaces the whole environment;
  // PATH falls back to /usr/bin:/bin when unset.
  const char* path = std::getenv("PATH");
  EnvMap vars = {
      {"PATH", path ? path : "/usr/bin:/bin"},
      {"HOME", clean_home().string()},
      {"XDG_CONFIG_HOME", (clean_home() / ".config").string()},
      {"no_proxy", "127.0.0.1"},
      {"NO_PROXY", "127.0.0.1"},
      {"BRAMIX_NPM_REGISTRY_URL", "http://127.0.0.1:9"},
      {"BRAMIX_CRATES_API_URL", "http://127.0.0.1:9"},
      {"BRAMIX_PYPI_URL", "http://127.0.0.1:9"},
      {"BRAMIX_DOCKER_HUB_URL", "http://127.0.0.1:9"},
      {"BRAMIX_GITHUB_API_URL", "http://127.0.0.1:9"},
      {"BRAMIX_GIT_HOST_URL", "http://127.0.0.1:9"},
  };
  return vars;
}

} // namespace

RunResult run_bramix(const fs::path& cwd, const std::vector<std::string>& args, const EnvMap& env,
                     const std::vector<std::string>& unset) {
  // Order matters: base values first, then `env` overrides them, then `unset` removes names
  // whatever their source.
  EnvMap vars = base_environment();
  for (const auto& [k, v] : env)
    vars[k] = v;
  for (const auto& k : unset)
    vars.erase(k);
  std::vector<std::string> envp;
  // EnvMap is a std::map, so the child's environment is sorted by name.
  for (const auto& [k, v] : vars)
    envp.push_back(k + "=" + v);
  std::vector<std::string> argv = {BRAMIX_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  Child child = spawn(argv, envp, cwd);
  // Closing standard input at once makes any read by the binary see end of file instead of
  // waiting.
  close(child.in);
  RunResult result;
  // Output is drained before reaping; waiting first could stall a child blocked on a full pipe.
  drain(child.out, child.err, result.out, result.err);
  result.status = wait_exit(child.pid);
  return result;
}

RunResult run_bramix_on_terminal(const fs::path& cwd, const std::vector<std::string>& args,
                                 const EnvMap& env) {
  auto child = start_bramix_on_terminal(cwd, args, env);
  RunResult result;
  result.status = child.wait();
  const std::string& raw = child.output();
  // Only a carriage return directly followed by a newline is dropped: "a\r\nb\r" becomes "a\nb\r".
  for (std::size_t i = 0; i < raw.size(); ++i)
    if (!(raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n'))
      result.out += raw[i];
  return result;
}

// --- Runs that a test signals while they go on ---

namespace {

// Same merge as run_bramix, without removing names.
std::vector<std::string> bramix_environment(const EnvMap& env) {
  EnvMap vars = base_environment();
  for (const auto& [k, v] : env)
    vars[k] = v;
  std::vector<std::string> envp;
  for (const auto& [k, v] : vars)
    envp.push_back(k + "=" + v);
  return envp;
}

} // namespace

test::PtyChild start_bramix_on_terminal(const fs::path& cwd, const std::vector<std::string>& args,
                                        const EnvMap& env) {
  test::PtyOptions options;
  options.cwd = cwd.string();
  // These names are given to the terminal run to drop, while the base variables and `env` go into
  // set_env.
  options.unset_env = {"CLICOLOR_FORCE", "NO_COLOR", "CLICOLOR", "TERM", "GITHUB_TOKEN"};
  EnvMap vars = base_environment();
  for (const auto& [k, v] : env)
    vars[k] = v;
  for (const auto& [k, v] : vars)
    options.set_env.push_back(k + "=" + v);
  std::vector<std::string> argv = {BRAMIX_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  return test::PtyChild::exec(argv, options);
}

BackgroundRun::BackgroundRun(const fs::path& cwd, const std::vector<std::string>& args,
                             const EnvMap& env) {
  std::vector<std::string> argv = {BRAMIX_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  Child child = spawn(argv, bramix_environment(env), cwd);
  close(child.in);
  pid_ = child.pid;
  out_ = child.out;
  err_ = child.err;
}

BackgroundRun::~BackgroundRun() {
  // A run not yet waited for is killed and reaped; wait() sets pid_ to -1 so this is skipped
  // afterwards.
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    wait_exit(pid_);
  }
  for (int fd : {out_, err_})
    if (fd >= 0)
      close(fd);
}

RunResult BackgroundRun::wait() {
  RunResult result;
  drain(out_, err_, result.out, result.err);
  // drain has closed both descriptors, so they are cleared to keep the destructor from closing
  // them again.
  out_ = err_ = -1;
  result.status = wait_exit(pid_);
  pid_ = -1;
  return result;
}

bool await_marker(const fs::path& path, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // A file holding text without a newline does not count yet, so a half-written marker is not
  // taken as done.
  while (read_file(path).find('\n') == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    // Polls every 10 ms until the deadline.
    usleep(10'000);
  }
  return true;
}

std::vector<int> noted_pids(const fs::path& file) {
  std::vector<int> pids;
  std::ifstream in(file);
  // Reads whitespace-separated integers and stops at the first token that is not one.
  for (int pid = 0; in >> pid;)
    pids.push_back(pid);
  return pids;
}

std::vector<std::string> staged_leftovers(const fs::path& dir) {
  std::vector<std::string> names;
  // Looks at direct entries only; a missing `dir` makes directory_iterator throw.
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().filename().string().starts_with(".bramix-"))
      names.push_back(entry.path().filename().string());
  return names;
}

// --- end of runs that a test signals ---

FakeServer::FakeServer(const fs::path& script, const fs::path& log) {
  std::vector<std::string> argv = {BRAMIX_FAKE_SERVER, "--script", script.string()};
  if (!log.empty()) {
    argv.push_back("--log");
    argv.push_back(log.string());
  }
  // Empty environment and directory: the server inherits this process's environment and working
  // directory.
  Child child = spawn(argv, {}, {});
  pid_ = child.pid;
  stdin_fd_ = child.in;
  close(child.err);
  std::string line;
  char c;
  // Reads one byte at a time up to the first newline, so nothing past the port line is consumed.
  while (read(child.out, &c, 1) == 1 && c != '\n')
    line += c;
  close(child.out);
  // atoi returns 0 for an empty or non-numeric line, which the check below rejects; "40123\n"
  // gives 40123.
  port_ = std::atoi(line.c_str());
  if (port_ <= 0)
    throw std::runtime_error("fake server did not print its port: " + line);
}

FakeServer::~FakeServer() {
  // Standard input stays open for the server's lifetime and is closed before SIGTERM and the reap.
  if (stdin_fd_ >= 0)
    close(stdin_fd_);
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    wait_exit(pid_);
  }
}

std::multiset<std::string> logged_targets(const fs::path& log) {
  std::multiset<std::string> targets;
  std::istringstream lines(read_file(log));
  // Each line must be one JSON object with a string "target"; a malformed line makes the parse
  // throw. Duplicates are kept.
  for (std::string line; std::getline(lines, line);)
    targets.insert(nlohmann::json::parse(line)["target"].get<std::string>());
  return targets;
}

std::multiset<std::string> expected_targets(const fs::path& list, int runs) {
  std::multiset<std::string> targets;
  // The list is read once per run, so three lines and `runs` of 2 give six entries; zero runs give
  // an empty set.
  for (int i = 0; i < runs; ++i) {
    std::istringstream lines(read_file(list));
    for (std::string line; std::getline(lines, line);)
      targets.insert(line);
  }
  return targets;
}

void run_checked(const std::vector<std::string>& argv, const fs::path& cwd) {
  // No environment is passed, so the command inherits this process's environment.
  Child child = spawn(argv, {}, cwd);
  close(child.in);
  std::string out, err;
  drain(child.out, child.err, out, err);
  // A failed ASSERT returns from this helper only; the message carries the command and its
  // standard error.
  ASSERT_EQ(wait_exit(child.pid), 0) << argv[0] << ": " << err;
}

} // namespace bramix::e2e
