#include "platform/async/process.hpp"

#include "platform/async/interrupt.hpp"
#include "platform/async/io_context.hpp"
#include "platform/limit_text.hpp"

#include <asio/posix/stream_descriptor.hpp>
#include <asio/steady_timer.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <coroutine>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string_view>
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

using Clock = std::chrono::steady_clock;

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

// A started child, leader of its own process group, and the read ends of its two streams.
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

std::string deadline_text(const ProcessLimits& limits) {
  return "took longer than the deadline of " + text::duration_text(limits.deadline);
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

// Where a child is placed: leading a process group of its own, so that it can be ended with
// everything it started, or leading a session of its own, out of reach of our terminal.
enum class Placement : std::uint8_t { OwnGroup, OwnSession };

// The file actions of one start. The first call that fails is kept and the start is not made:
// a child whose standard input could not be put on /dev/null would read our terminal.
class Actions {
public:
  Actions() : rc_(posix_spawn_file_actions_init(&actions_)), made_(rc_ == 0) {}
  Actions(const Actions&) = delete;
  Actions& operator=(const Actions&) = delete;
  ~Actions() {
    if (made_)
      posix_spawn_file_actions_destroy(&actions_);
  }

  void open(int fd, const char* path, int flags) {
    if (rc_ == 0)
      rc_ = posix_spawn_file_actions_addopen(&actions_, fd, path, flags, 0);
  }
  void dup2(int from, int to) {
    if (rc_ == 0)
      rc_ = posix_spawn_file_actions_adddup2(&actions_, from, to);
  }
  void chdir(const char* dir) {
    if (rc_ == 0)
      rc_ = posix_spawn_file_actions_addchdir_np(&actions_, dir);
  }
  void close_from(int fd) {
    if (rc_ == 0)
      rc_ = posix_spawn_file_actions_addclosefrom_np(&actions_, fd);
  }
  // 0, or the error number of the first call that failed.
  int error() const { return rc_; }
  const posix_spawn_file_actions_t* get() const { return &actions_; }

private:
  posix_spawn_file_actions_t actions_{};
  int rc_;
  bool made_;
};

// The attributes of one start: SIGPIPE at its default and nothing blocked, whatever we changed,
// and the child placed as asked. Like `Actions`, it keeps the first failure.
class Attributes {
public:
  explicit Attributes(Placement placement)
      : rc_(posix_spawnattr_init(&attributes_)), made_(rc_ == 0) {
    if (!made_)
      return;
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigset_t mask;
    sigemptyset(&mask);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    flags |= placement == Placement::OwnGroup ? POSIX_SPAWN_SETPGROUP : POSIX_SPAWN_SETSID;
    then(posix_spawnattr_setsigdefault(&attributes_, &defaults));
    then(posix_spawnattr_setsigmask(&attributes_, &mask));
    if (placement == Placement::OwnGroup)
      then(posix_spawnattr_setpgroup(&attributes_, 0));
    then(posix_spawnattr_setflags(&attributes_, flags));
  }
  Attributes(const Attributes&) = delete;
  Attributes& operator=(const Attributes&) = delete;
  ~Attributes() {
    if (made_)
      posix_spawnattr_destroy(&attributes_);
  }

  int error() const { return rc_; }
  const posix_spawnattr_t* get() const { return &attributes_; }

private:
  void then(int rc) {
    if (rc_ == 0)
      rc_ = rc;
  }

  posix_spawnattr_t attributes_{};
  int rc_;
  bool made_;
};

// posix_spawnp of `argv` with `actions`; gives 0 or the error number of the first step that
// failed. A child placed in its own group is registered, so an interrupt ends that group.
int spawn_with(pid_t& pid, const std::vector<std::string>& argv, const Actions& actions,
               Placement placement, char** envp) {
  if (actions.error() != 0)
    return actions.error();
  Attributes attributes(placement);
  if (attributes.error() != 0)
    return attributes.error();
  std::vector<std::string> owned = argv;
  std::vector<char*> args;
  args.reserve(owned.size() + 1);
  for (auto& arg : owned)
    args.push_back(arg.data());
  args.push_back(nullptr);
  int rc = ::posix_spawnp(&pid, args.front(), actions.get(), attributes.get(), args.data(), envp);
  if (rc == 0 && placement == Placement::OwnGroup)
    interrupt::add_child(pid);
  return rc;
}

Result<Child> spawn(const std::vector<std::string>& argv,
                    const std::optional<std::filesystem::path>& cwd,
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
  int out_fds[2];
  int err_fds[2];
  if (::pipe2(out_fds, O_CLOEXEC) != 0)
    return fail(fmt::format("failed to start {}: {}", program, errno_text(errno)));
  child.out = Fd(out_fds[0]);
  Fd out_write(out_fds[1]);
  if (::pipe2(err_fds, O_CLOEXEC) != 0)
    return fail(fmt::format("failed to start {}: {}", program, errno_text(errno)));
  child.err = Fd(err_fds[0]);
  Fd err_write(err_fds[1]);

  Actions actions;
  actions.open(STDIN_FILENO, "/dev/null", O_RDONLY);
  actions.dup2(out_write.get(), STDOUT_FILENO);
  actions.dup2(err_write.get(), STDERR_FILENO);
  if (cwd)
    actions.chdir(cwd->c_str());

  std::vector<std::string> env_owned;
  std::vector<char*> env;
  if (!extra_env.empty()) {
    env_owned = child_environment(extra_env);
    for (auto& entry : env_owned)
      env.push_back(entry.data());
    env.push_back(nullptr);
  }
  int rc = spawn_with(child.pid, argv, actions, Placement::OwnGroup,
                      extra_env.empty() ? environ : env.data());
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

// Kills the group that `pid` leads and reaps `pid`. Only for a leader not reaped yet: until
// then its id, and so the group's, cannot have been given to another process.
int kill_and_reap(pid_t pid) {
  ::kill(-pid, SIGKILL);
  interrupt::remove_child(pid);
  return reap_blocking(pid);
}

// When the leader `pid` has ended: the rest of its group is killed, so nothing it left running
// holds the pipes open, and the leader is reaped. Gives its exit code, or nothing while it runs.
std::optional<int> reap_if_ended(pid_t pid) {
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
    return errno == EINTR ? std::nullopt : std::optional<int>(-1);
  if (info.si_pid == 0)
    return std::nullopt;
  return kill_and_reap(pid);
}

// Collects both streams within the limits.
class Capture {
public:
  explicit Capture(const ProcessLimits& limits) : limits_(limits) {}

  // Keeps `data` from standard output; false, with `stopped` set, when it passes the cap.
  bool add_out(std::string_view data) {
    if (output_.out.size() + data.size() > limits_.max_out) {
      output_.stopped =
          "wrote more than " + text::size_text(limits_.max_out) + " to standard output";
      return false;
    }
    output_.out.append(data);
    return true;
  }
  // Keeps `data` from standard error, dropping what falls out of the kept tail now and then.
  void add_err(std::string_view data) {
    output_.err.append(data);
    if (output_.err.size() > 2 * limits_.err_tail + 65536)
      trim_err();
  }
  void stop_at_deadline() { output_.stopped = deadline_text(limits_); }
  bool stopped() const { return output_.stopped.has_value(); }
  ProcessOutput finish(int exit_code) {
    trim_err();
    output_.exit_code = stopped() ? -1 : exit_code;
    return std::move(output_);
  }

private:
  void trim_err() {
    if (output_.err.size() > limits_.err_tail)
      output_.err.erase(0, output_.err.size() - limits_.err_tail);
  }

  ProcessLimits limits_;
  ProcessOutput output_;
};

constexpr std::size_t CHUNK = 65536;

// The shared state of one awaited child: alive as long as any of its handlers is pending.
struct Run {
  Run(asio::io_context& io, const ProcessLimits& limits)
      : out(io), err(io), pidfd(io), poll_timer(io), deadline(io), capture(limits) {}

  asio::posix::stream_descriptor out;
  asio::posix::stream_descriptor err;
  asio::posix::stream_descriptor pidfd;
  asio::steady_timer poll_timer; // polls for the exit when no pidfd could be opened
  asio::steady_timer deadline;
  std::array<char, CHUNK> out_chunk{};
  std::array<char, CHUNK> err_chunk{};
  Capture capture;
  int exit_code = -1;
  pid_t pid = -1;
  bool reaped = false;
  bool abandoned = false;
  bool stopping = false; // a limit was passed: reading ends, the group is killed
  int pending = 3;       // both streams at their end and the child reaped
  std::coroutine_handle<> waiter;

  void one_done() {
    if (--pending != 0)
      return;
    deadline.cancel();
    if (waiter)
      std::exchange(waiter, {}).resume();
  }

  // Ends the child's whole group and stops reading; the exit watch still reaps the leader.
  void stop() {
    if (stopping)
      return;
    stopping = true;
    if (!reaped)
      ::kill(-pid, SIGKILL);
    asio::error_code ignored;
    out.cancel(ignored);
    err.cancel(ignored);
  }
};

enum class Stream : std::uint8_t { Out, Err };

void read_stream(const std::shared_ptr<Run>& run, Stream which) {
  auto& stream = which == Stream::Out ? run->out : run->err;
  auto& chunk = which == Stream::Out ? run->out_chunk : run->err_chunk;
  stream.async_read_some(asio::buffer(chunk),
                         [run, which, &chunk](const asio::error_code& ec, std::size_t n) {
                           if (run->abandoned)
                             return;
                           if (n > 0 && !run->stopping) {
                             std::string_view data(chunk.data(), n);
                             if (which == Stream::Err)
                               run->capture.add_err(data);
                             else if (!run->capture.add_out(data))
                               run->stop();
                           }
                           if (ec || run->stopping) {
                             run->one_done();
                             return;
                           }
                           read_stream(run, which);
                         });
}

// Records the exit when the child has ended; false while it still runs.
bool try_reap(Run& run) {
  auto code = reap_if_ended(run.pid);
  if (!code)
    return false;
  run.exit_code = *code;
  run.reaped = true;
  return true;
}

void poll_exit(const std::shared_ptr<Run>& run) {
  if (try_reap(*run)) {
    run->one_done();
    return;
  }
  run->poll_timer.expires_after(std::chrono::milliseconds(5));
  run->poll_timer.async_wait([run](const asio::error_code&) {
    if (!run->abandoned)
      poll_exit(run);
  });
}

// The pidfd can become readable before the child can be reaped, hence the loop.
void wait_exit(const std::shared_ptr<Run>& run) {
  if (try_reap(*run)) {
    run->one_done();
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

void arm_deadline(const std::shared_ptr<Run>& run, std::chrono::milliseconds after) {
  run->deadline.expires_after(after);
  run->deadline.async_wait([run](const asio::error_code& ec) {
    if (ec || run->abandoned || run->pending == 0)
      return;
    run->capture.stop_at_deadline();
    run->stop();
  });
}

// When the awaiting coroutine is destroyed before the child ended: stop listening, end the
// child's group and reap it, so no zombie, stray process or stray resumption is left behind.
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
    run->poll_timer.cancel();
    run->deadline.cancel();
    if (!run->reaped) {
      kill_and_reap(run->pid);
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

// Watches the exit of `run`'s child through a pidfd, or by polling when none can be had.
void watch_exit(const std::shared_ptr<Run>& run) {
  int pidfd = ::pidfd_open(run->pid, 0);
  asio::error_code ec;
  if (pidfd >= 0)
    run->pidfd.assign(pidfd, ec);
  if (pidfd >= 0 && !ec) {
    wait_exit(run);
    return;
  }
  if (pidfd >= 0)
    ::close(pidfd);
  poll_exit(run);
}

// Reads the milliseconds of `name`: a whole number above 0, else nothing.
std::optional<std::chrono::milliseconds> env_millis(const char* name) {
  const char* text = std::getenv(name);
  if (text == nullptr)
    return std::nullopt;
  std::string_view view(text);
  long long value = 0;
  auto [end, ec] = std::from_chars(view.data(), view.data() + view.size(), value);
  if (view.empty() || ec != std::errc() || end != view.data() + view.size() || value <= 0)
    return std::nullopt;
  constexpr long long MOST = 30LL * 24 * 3600 * 1000; // far beyond any use, and no overflow
  return std::chrono::milliseconds(std::min(value, MOST));
}

} // namespace

ProcessLimits process_limits() {
  ProcessLimits limits;
  if (auto deadline = env_millis("BRAMIX_PROCESS_DEADLINE_MS"))
    limits.deadline = *deadline;
  return limits;
}

Task<Result<ProcessOutput>> run_process(std::vector<std::string> argv,
                                        std::optional<std::filesystem::path> cwd,
                                        ProcessLimits limits) {
  auto child = spawn(argv, cwd);
  if (!child)
    co_return std::unexpected(std::move(child.error()));

  auto run = std::make_shared<Run>(io_context(), limits);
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
    kill_and_reap(child->pid);
    co_return fail(fmt::format("failed to watch {}: {}", argv.front(), (ec ? ec : ec2).message()));
  }

  arm_deadline(run, limits.deadline);
  read_stream(run, Stream::Out);
  read_stream(run, Stream::Err);
  watch_exit(run);

  co_await AllDone{run.get()};
  co_return run->capture.finish(run->exit_code);
}

Result<ProcessOutput> run_process_blocking(std::vector<std::string> argv,
                                           std::optional<std::filesystem::path> cwd,
                                           const std::vector<std::string>& extra_env,
                                           ProcessLimits limits) {
  auto child = spawn(argv, cwd, extra_env);
  if (!child)
    return std::unexpected(std::move(child.error()));

  const auto deadline = Clock::now() + limits.deadline;
  Capture capture(limits);
  Fd pidfd(::pidfd_open(child->pid, 0));
  std::optional<int> exit_code;
  std::array<char, CHUNK> chunk{};
  // Both streams, then the exit; a slot is -1 once it has nothing more to say.
  std::array<pollfd, 3> fds{pollfd{child->out.get(), POLLIN, 0},
                            pollfd{child->err.get(), POLLIN, 0}, pollfd{pidfd.get(), POLLIN, 0}};
  while (!capture.stopped() && (fds[0].fd >= 0 || fds[1].fd >= 0 || !exit_code)) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      capture.stop_at_deadline();
      break;
    }
    // Without a pidfd the exit is looked for every few milliseconds.
    auto wait = fds[2].fd >= 0 || exit_code ? left : std::min(left, std::chrono::milliseconds(5));
    // An interrupt ends the process from here, and this child's group with it.
    if (interrupt::poll(fds, static_cast<int>(wait.count())) < 0 && errno != EINTR)
      break;
    for (std::size_t i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0)
        continue;
      ssize_t n = ::read(fds[i].fd, chunk.data(), chunk.size());
      if (n > 0) {
        std::string_view data(chunk.data(), static_cast<std::size_t>(n));
        if (i == 1)
          capture.add_err(data);
        else if (!capture.add_out(data))
          break;
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1; // the end of this stream, or an error we cannot recover from
      }
    }
    if (!exit_code && (exit_code = reap_if_ended(child->pid)))
      fds[2].fd = -1;
  }
  if (!exit_code)
    exit_code = kill_and_reap(child->pid);
  return capture.finish(*exit_code);
}

Result<int> start_detached(const std::vector<std::string>& argv) {
  if (argv.empty() || argv.front().empty())
    return fail("failed to start a child process: no program given");
  Actions actions;
  actions.open(STDIN_FILENO, "/dev/null", O_RDONLY);
  actions.open(STDOUT_FILENO, "/dev/null", O_WRONLY);
  actions.open(STDERR_FILENO, "/dev/null", O_WRONLY);
  actions.close_from(STDERR_FILENO + 1);
  pid_t pid = -1;
  if (int rc = spawn_with(pid, argv, actions, Placement::OwnSession, environ); rc != 0)
    return fail(fmt::format("failed to start {}: {}", argv.front(), errno_text(rc)));
  return pid;
}

} // namespace bramix::async
