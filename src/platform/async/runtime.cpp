#include "platform/async/runtime.hpp"

#include "platform/async/interrupt.hpp"
#include "platform/async/io_context.hpp"

#include <asio/posix/stream_descriptor.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <curl/curl.h>
#include <fmt/format.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <unistd.h>

namespace bramix::async {

asio::io_context& io_context() {
  // Never destroyed: a worker thread that hands its result back while the process exits still
  // finds the loop there.
  static auto* IO_CONTEXT = new asio::io_context{1};
  return *IO_CONTEXT;
}

namespace {

std::optional<std::string> build_runtime() {
  if (CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK)
    return curl_easy_strerror(code);
  try {
    (void)io_context();
  } catch (const std::exception& e) {
    return e.what();
  }
  return std::nullopt;
}

// Wakes the loop when a signal comes, so the process ends from there. The watch lasts as long as
// the process and does not count as work: a loop with nothing else to wait for still stops.
void watch_interrupts(asio::io_context& io) {
  static bool watching = false;
  const int event = interrupt::event_fd();
  if (watching || event < 0)
    return;
  const int own = ::dup(event);
  if (own < 0)
    return;
  static auto* WATCH = new asio::posix::stream_descriptor(io);
  asio::error_code ec;
  WATCH->assign(own, ec);
  if (ec) {
    ::close(own);
    return;
  }
  watching = true;
  WATCH->async_wait(asio::posix::stream_descriptor::wait_read, [&io](const asio::error_code&) {
    interrupt::check();
    // Only a closed watch gets here; its completion is counted off like any other.
    io.get_executor().on_work_started();
  });
  io.get_executor().on_work_finished();
}

} // namespace

int run_main(const std::function<Task<int>()>& body) {
  if (auto problem = build_runtime()) {
    fmt::print(stderr, "Failed building the Runtime: {}\n", *problem);
    return 101;
  }
  Task<int> task = body();
  auto& io = io_context();
  io.restart();
  asio::post(io, [&] { task.start(); });
  watch_interrupts(io);
  // Everything the body waits on is a handler of the loop, so a loop out of work before the body
  // ends is a lost wake-up: report it rather than hang.
  while (!task.done()) {
    if (io.run_one() == 0)
      break;
    interrupt::check();
  }
  if (!task.done()) {
    fmt::print(stderr, "Error: internal error: the command stopped before it finished\n");
    return 1;
  }
  return task.take_result();
}

Task<> sleep_for(std::chrono::milliseconds duration) {
  struct Awaiter {
    std::chrono::milliseconds duration;
    std::unique_ptr<asio::steady_timer> timer;
    // Cleared when the waiting coroutine goes away: a timer that had already fired may still
    // have its completion queued, and that must not resume a destroyed frame.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    Awaiter(std::chrono::milliseconds d) : duration(d) {}
    Awaiter(const Awaiter&) = delete;
    Awaiter& operator=(const Awaiter&) = delete;
    ~Awaiter() { *alive = false; }
    bool await_ready() const noexcept { return duration.count() <= 0; }
    void await_suspend(std::coroutine_handle<> h) {
      timer = std::make_unique<asio::steady_timer>(io_context(), duration);
      timer->async_wait([h, alive = alive](const asio::error_code& ec) {
        if (*alive && ec != asio::error::operation_aborted)
          h.resume();
      });
    }
    void await_resume() const noexcept {}
  };
  co_await Awaiter{duration};
}

} // namespace bramix::async
