#include "platform/async/process.hpp"

#include "platform/async/io_context.hpp"

#include <asio/posix/stream_descriptor.hpp>
#include <asio/steady_timer.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <coroutine>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

extern "C" {
#include <sys/pidfd.h>
}

extern char** environ;

namespace bramix::async {

namespace {

// Owns one file descriptor and closes it when dropped.
class Fd {
public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }

  int get() const { return fd_; }
  // Gives the descriptor away; this object no longer closes it.
  int release() { return std::exchange(fd_, -1); }
  void reset() {
    if (fd_ >= 0)
      ::close(fd_);
    fd_ = -1;
  }

private:
  int fd_ = -1;
};

// A started child; the read ends are empty when the child shares our standard streams.
struct Child {
  pid_t pid = -1;
  Fd out;
  Fd err;
};

std::string errno_text(int code) {
  return std::strerror(code);
}

// The exit code of a status from waitpid: the exit status, or -1 after a signal.
int exit_code_of_status(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// This process's environment with `extra` ("NAME=value") added, replacing same-named entries.
std::vector<std::string> child_environment(const std::vector<std::string>& extra) {
  std::vector<std::string> out;
  for (char** e = environ; *e; ++e) {
    std::string_view entry(*e);
    auto name = entry.substr(0, entry.find('=') + 1);
    bool replaced = std::any_of(extra.begin(), extra.end(),
                                [&](const std::string& x) { return x.starts_with(name); });
    if (!replaced)
      out.emplace_back(entry);
  }
  out.insert(out.end(), extra.begin(), extra.end());
  return out;
}

Result<Child> spawn(const std::vector<std::string>& argv,
                    const std::optional<std::filesystem::path>& cwd, bool capture,
                    const std::vector<std::string>& extra_env = {}) {
  if (argv.empty() || argv.front().empty())
    return fail("failed to start a child process: no program given");
  const std::string& program = argv.front();
  if (cwd) {
    std::error_code ec;
    if (!std::filesystem::is_directory(*cwd, ec))
      return fail(fmt::format("failed to start {}: no directory {}", program, cwd->string()));
  }

  Child child;
  Fd out_write;
  Fd err_write;
  if (capture) {
    int out_fds[2];
    int err_fds[2];
    if (::pipe2(out_fds, O_CLOEXEC) != 0)
      return fail(fmt::format("failed to start {}: {}", program, errno_text(errno)));
    child.out = Fd(out_fds[0]);
    out_write = Fd(out_fds[1]);
    if (::pipe2(err_fds, O_CLOEXEC) != 0)
      return fail(fmt::format("failed to start {}: {}", program, errno_text(errno)));
    child.err = Fd(err_fds[0]);
    err_write = Fd(err_fds[1]);
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (capture) {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_write.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err_write.get(), STDERR_FILENO);
  }
  if (cwd)
    posix_spawn_file_actions_addchdir_np(&actions, cwd->c_str());

  // The child starts with SIGPIPE at its default and nothing blocked, whatever we changed.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  sigset_t mask;
  sigemptyset(&mask);
  posix_spawnattr_setsigmask(&attributes, &mask);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<std::string> owned = argv;
  std::vector<char*> args;
  args.reserve(owned.size() + 1);
  for (auto& arg : owned)
    args.push_back(arg.data());
  args.push_back(nullptr);

  std::vector<std::string> env_owned;
  std::vector<char*> env;
  if (!extra_env.empty()) {
    env_owned = child_environment(extra_env);
    for (auto& entry : env_owned)
      env.push_back(entry.data());
    env.push_back(nullptr);
  }
  int rc = ::posix_spawnp(&child.pid, args.front(), &actions, &attributes, args.data(),
                          extra_env.empty() ? environ : env.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0)
    return fail(fmt::format("failed to start {}: {}", program, errno_text(rc)));
  return child;
}

// Waits for `pid` without a loop, retrying on interruption; -1 when it cannot be reaped.
int reap_blocking(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR)
      return -1;
  }
  return exit_code_of_status(status);
}

// The shared state of one awaited child: alive as long as any of its handlers is pending.
struct Run {
  explicit Run(asio::io_context& io) : out(io), err(io), pidfd(io), timer(io) {}

  asio::posix::stream_descriptor out;
  asio::posix::stream_descriptor err;
  asio::posix::stream_descriptor pidfd;
  asio::steady_timer timer; // polls for the exit when no pidfd could be opened
  std::array<char, 65536> out_chunk{};
  std::array<char, 65536> err_chunk{};
  ProcessOutput output;
  pid_t pid = -1;
  bool reaped = false;
  bool abandoned = false;
  int pending = 3; // both streams at their end and the child reaped
  std::coroutine_handle<> waiter;

  void one_done() {
    if (--pending == 0 && waiter)
      std::exchange(waiter, {}).resume();
  }
};

void read_stream(const std::shared_ptr<Run>& run, asio::posix::stream_descriptor& stream,
                 std::array<char, 65536>& chunk, std::string& sink) {
  stream.async_read_some(asio::buffer(chunk),
                         [run, &stream, &chunk, &sink](const asio::error_code& ec, std::size_t n) {
                           if (run->abandoned)
                             return;
                           sink.append(chunk.data(), n);
                           if (ec) {
                             run->one_done();
                             return;
                           }
                           read_stream(run, stream, chunk, sink);
                         });
}

// Records the exit when the child has ended; false while it still runs.
bool try_reap(Run& run) {
  int status = 0;
  pid_t got = ::waitpid(run.pid, &status, WNOHANG);
  if (got == 0)
    return false;
  run.output.exit_code = got == run.pid ? exit_code_of_status(status) : -1;
  run.reaped = true;
  return true;
}

void poll_exit(const std::shared_ptr<Run>& run) {
  if (try_reap(*run)) {
    run->one_done();
    return;
  }
  run->timer.expires_after(std::chrono::milliseconds(5));
  run->timer.async_wait([run](const asio::error_code&) {
    if (!run->abandoned)
      poll_exit(run);
  });
}

// The pidfd can become readable before the child can be reaped, hence the loop.
void wait_exit(const std::shared_ptr<Run>& run) {
  siginfo_t info{};
  int rc =
      ::waitid(P_PIDFD, static_cast<id_t>(run->pidfd.native_handle()), &info, WEXITED | WNOHANG);
  if (rc == 0 && info.si_pid != 0) {
    run->output.exit_code = info.si_code == CLD_EXITED ? info.si_status : -1;
    run->reaped = true;
    run->one_done();
    return;
  }
  if (rc != 0 && errno != EINTR) {
    // The pidfd cannot tell us; fall back to polling the pid.
    poll_exit(run);
    return;
  }
  run->pidfd.async_wait(asio::posix::stream_descriptor::wait_read,
                        [run](const asio::error_code& ec) {
                          if (run->abandoned)
                            return;
                          if (ec)
                            poll_exit(run);
                          else
                            wait_exit(run);
                        });
}

// When the awaiting coroutine is destroyed before the child ended: stop listening, end the
// child and reap it, so no zombie or stray resumption is left behind.
struct AbandonGuard {
  std::shared_ptr<Run> run;
  ~AbandonGuard() {
    if (!run || run->pending == 0)
      return;
    run->abandoned = true;
    run->waiter = {};
    asio::error_code ignored;
    run->out.close(ignored);
    run->err.close(ignored);
    run->timer.cancel();
    if (!run->reaped) {
      ::kill(run->pid, SIGKILL);
      reap_blocking(run->pid);
      run->reaped = true;
    }
    run->pidfd.close(ignored);
  }
};

struct AllDone {
  Run* run;
  bool await_ready() const noexcept { return run->pending == 0; }
  void await_suspend(std::coroutine_handle<> h) noexcept { run->waiter = h; }
  void await_resume() const noexcept {}
};

} // namespace

Task<Result<ProcessOutput>> run_process(std::vector<std::string> argv,
                                        std::optional<std::filesystem::path> cwd) {
  auto child = spawn(argv, cwd, true);
  if (!child)
    co_return std::unexpected(std::move(child.error()));

  auto run = std::make_shared<Run>(io_context());
  run->pid = child->pid;
  AbandonGuard guard{run};
  asio::error_code ec;
  run->out.assign(child->out.get(), ec);
  if (!ec)
    child->out.release();
  asio::error_code ec2;
  run->err.assign(child->err.get(), ec2);
  if (!ec2)
    child->err.release();
  if (ec || ec2) {
    run->pending = 0;
    child->out.reset();
    child->err.reset();
    ::kill(child->pid, SIGKILL);
    reap_blocking(child->pid);
    co_return fail(fmt::format("failed to watch {}: {}", argv.front(), (ec ? ec : ec2).message()));
  }

  read_stream(run, run->out, run->out_chunk, run->output.out);
  read_stream(run, run->err, run->err_chunk, run->output.err);
  int pidfd = ::pidfd_open(child->pid, 0);
  asio::error_code pidfd_ec;
  if (pidfd >= 0)
    run->pidfd.assign(pidfd, pidfd_ec);
  if (pidfd >= 0 && !pidfd_ec) {
    wait_exit(run);
  } else {
    if (pidfd >= 0)
      ::close(pidfd);
    poll_exit(run);
  }

  co_await AllDone{run.get()};
  co_return std::move(run->output);
}

Result<ProcessOutput> run_process_blocking(std::vector<std::string> argv,
                                           std::optional<std::filesystem::path> cwd,
                                           const std::vector<std::string>& extra_env) {
  auto child = spawn(argv, cwd, true, extra_env);
  if (!child)
    return std::unexpected(std::move(child.error()));

  ProcessOutput output;
  std::array<char, 65536> chunk{};
  std::array<pollfd, 2> fds{pollfd{child->out.get(), POLLIN, 0},
                            pollfd{child->err.get(), POLLIN, 0}};
  std::array<std::string*, 2> sinks{&output.out, &output.err};
  int open_streams = 2;
  while (open_streams > 0) {
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR)
        continue;
      break;
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0)
        continue;
      ssize_t n = ::read(fds[i].fd, chunk.data(), chunk.size());
      if (n > 0) {
        sinks[i]->append(chunk.data(), static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1; // the end of this stream, or an error we cannot recover from
        --open_streams;
      }
    }
  }
  child->out.reset();
  child->err.reset();
  output.exit_code = reap_blocking(child->pid);
  return output;
}

Result<int> run_process_inheriting(std::vector<std::string> argv) {
  auto child = spawn(argv, std::nullopt, false);
  if (!child)
    return std::unexpected(std::move(child.error()));
  return reap_blocking(child->pid);
}

} // namespace bramix::async
