#include "http/transport.hpp"

#include "http/trace.hpp"
#include "platform/async/io_context.hpp"
#include "platform/limit_text.hpp"

#include <asio/executor_work_guard.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <coroutine>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <poll.h>
#include <thread>

namespace bramix::http::detail {

namespace {

using Clock = std::chrono::steady_clock;

std::chrono::milliseconds env_millis(const char* name, std::chrono::milliseconds fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0')
    return fallback;
  long long value = 0;
  std::string_view view(text);
  auto [end, ec] = std::from_chars(view.data(), view.data() + view.size(), value);
  if (ec != std::errc() || end != view.data() + view.size() || value <= 0)
    return fallback;
  constexpr long long MOST = 30LL * 24 * 3600 * 1000; // far beyond any use, and no overflow
  return std::chrono::milliseconds(std::min(value, MOST));
}

std::size_t env_bytes(const char* name, std::size_t fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0')
    return fallback;
  std::size_t value = 0;
  std::string_view view(text);
  auto [end, ec] = std::from_chars(view.data(), view.data() + view.size(), value);
  if (ec != std::errc() || end != view.data() + view.size() || value == 0)
    return fallback;
  return value;
}

using text::duration_text;
using text::size_text;

// An answer worth retrying: its body is never needed unless it is the last attempt's.
bool retryable_status(long status) {
  return status == 429 || (status >= 500 && status <= 599);
}

class Multi;

// Whether any transfer waits for body memory; read by the hook of every body given back.
std::atomic<bool> ANY_PAUSED{false};

// The most body bytes held at once (received, waiting to be decoded, being decoded) before
// transfers stop reading their sockets: the rest waits in the system's socket buffers, which is
// flow control, not memory of this process. More than the largest registry document, so one
// body always fits; far less than sixteen large ones in flight.
constexpr std::size_t BODY_BUDGET = Body::KEPT_MEMORY;
// Threads that decode large bodies. One keeps the loop free for receiving; each more would hold a
// decoder's working memory as large as the largest document it decoded.
constexpr unsigned MAX_WORKERS = 1;

// One transfer in flight. Owned by `perform`'s frame; the multi handle and the stall timer only
// point at it while it is registered.
struct Transfer {
  Transfer(asio::io_context& io, Multi& owner) : multi(owner), stall_timer(io) {}
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  ~Transfer();

  Multi& multi;
  CURL* easy = nullptr;
  curl_slist* header_list = nullptr;
  BodyPolicy policy = BodyPolicy::Keep;
  Outcome outcome;
  char error_buffer[CURL_ERROR_SIZE] = {};
  bool registered = false;
  bool finished = false;
  bool body_started = false;
  bool first_byte_seen = false;
  // Receiving waits for body memory (see BODY_BUDGET); such a wait is no stall.
  bool paused = false;
  // The length the final answer's headers declare, if they do, and whether the body comes
  // encoded (so that length is not the decoded one).
  std::optional<std::size_t> declared;
  bool encoded = false;
  // The body's declared length counts against the budget from its first byte on, and `promised`
  // is the part of it still to come.
  bool admitted = false;
  std::size_t promised = 0;
  std::coroutine_handle<> waiter;
  asio::steady_timer stall_timer;
  Clock::time_point last_activity = Clock::now();
  Clock::time_point started = Clock::now();
  std::chrono::milliseconds stall{0};
  std::chrono::milliseconds deadline{0};
  std::size_t max_body = 0;
};

struct Socket {
  Socket(asio::io_context& io, curl_socket_t socket_fd)
      : descriptor(io, socket_fd), fd(socket_fd) {}
  asio::posix::stream_descriptor descriptor;
  curl_socket_t fd;
  int wanted = 0;
  bool reading = false;
  bool writing = false;
  bool closed = false;
};

// The one process-wide curl multi handle, driven by the event loop through curl's socket and
// timer callbacks, so every client shares its connections, TLS sessions and HTTP/2 streams.
class Multi {
public:
  static Result<Multi*> instance() {
    // Never destroyed: its connections live until the process ends.
    static Multi* MULTI = [] {
      auto* multi = new Multi(async::io_context());
      if (multi->handle_ == nullptr) {
        delete multi;
        return static_cast<Multi*>(nullptr);
      }
      return multi;
    }();
    if (MULTI == nullptr)
      return fail("failed to create the transfer handle");
    return MULTI;
  }

  // An easy handle: a reset one kept from an earlier transfer, which keeps its receive buffer
  // (fresh buffers are fresh pages to fault in), or a new one. Null when curl has none.
  CURL* take_easy() {
    if (idle_.empty())
      return curl_easy_init();
    CURL* easy = idle_.back();
    idle_.pop_back();
    return easy;
  }

  // Takes back the handle of a transfer that is over (unregistering it first).
  void give_easy(Transfer* transfer) {
    remove(transfer);
    CURL* easy = std::exchange(transfer->easy, nullptr);
    if (idle_.size() >= MAX_IDLE_HANDLES) {
      curl_easy_cleanup(easy);
      return;
    }
    curl_easy_reset(easy);
    idle_.push_back(easy);
  }

  // Whether `transfer` may take `length` more body bytes now. A body of declared length is let in
  // whole once its length fits the budget beside what is held and promised (or alone, when
  // nothing is), and then never waits, so bodies are not left half received for long. Other
  // bytes come in while they fit, and beyond the budget only for the transfer that began its
  // body first, once every body held is still being received, so one always moves on. Bodies
  // already received are given back when decoded, which needs no transfer.
  bool may_receive(Transfer* transfer, std::size_t length) {
    std::size_t held = Body::held_bytes();
    if (transfer->admitted && length <= transfer->promised)
      return true;
    if (!transfer->admitted && transfer->declared) {
      bool alone = held == 0 && promised_ == 0;
      if (!alone && held + promised_ + *transfer->declared > BODY_BUDGET)
        return false;
      if (!transfer->encoded && !transfer->outcome.body.take_block(*transfer->declared, alone))
        return false; // no free run of kept memory so long; one comes as bodies are given back
      transfer->admitted = true;
      transfer->promised = *transfer->declared;
      promised_ += transfer->promised;
      started_body(transfer);
      return true;
    }
    if (held + promised_ + length <= BODY_BUDGET)
      return true;
    return !receiving_.empty() && receiving_.front() == transfer && held <= receiving_bytes_;
  }

  void started_body(Transfer* transfer) { receiving_.push_back(transfer); }

  void received(Transfer* transfer, std::size_t length) {
    receiving_bytes_ += length;
    std::size_t kept = std::min(length, transfer->promised);
    transfer->promised -= kept;
    promised_ -= kept;
  }

  void pause(Transfer* transfer) {
    transfer->paused = true;
    paused_.push_back(transfer);
    ANY_PAUSED.store(true);
  }

  // Lets paused transfers go on, oldest first, while the budget allows; curl delivers what it
  // held back as soon as a transfer goes on, which may pause it again.
  void resume_paused() {
    std::deque<Transfer*> waiting;
    waiting.swap(paused_);
    for (Transfer* transfer : waiting) {
      if (!may_receive(transfer, 0)) {
        paused_.push_back(transfer);
        continue;
      }
      transfer->paused = false;
      transfer->last_activity = Clock::now();
      // curl runs the transfer again from its timer, reading what waits in the socket.
      curl_easy_pause(transfer->easy, CURLPAUSE_CONT);
    }
    ANY_PAUSED.store(!paused_.empty());
  }

  // Registers the transfer; it completes through `finish`.
  CURLMcode add(Transfer* transfer) {
    CURLMcode code = curl_multi_add_handle(handle_, transfer->easy);
    if (code == CURLM_OK) {
      transfer->registered = true;
      arm_stall(transfer);
    }
    return code;
  }

  // Unregisters a transfer that ends before curl is done with it (stall or abandonment).
  void remove(Transfer* transfer) {
    if (!transfer->registered)
      return;
    transfer->registered = false;
    if (std::erase(receiving_, transfer) > 0)
      receiving_bytes_ -= transfer->outcome.body.size();
    promised_ -= std::exchange(transfer->promised, 0);
    if (std::erase(paused_, transfer) > 0)
      transfer->paused = false;
    if (!paused_.empty())
      asio::post(io_, [this] { resume_paused(); });
    curl_multi_remove_handle(handle_, transfer->easy);
    transfer->stall_timer.cancel();
  }

  void finish(Transfer* transfer, int code, std::string detail) {
    if (transfer->finished)
      return;
    remove(transfer);
    transfer->finished = true;
    Outcome& out = transfer->outcome;
    out.curl_code = code;
    long status = 0;
    curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &status);
    out.status = status;
    if (code != CURLE_OK)
      out.error = failure_text(code, detail);
    if (code == CURLE_WRITE_ERROR && out.body_skipped) {
      out.curl_code = CURLE_OK;
      out.error.clear();
    }
    if (out.trace_id != 0)
      trace("done", out.trace_id, std::to_string(out.body.size()));
    if (auto waiter = std::exchange(transfer->waiter, {}))
      asio::post(io_, [waiter] { waiter.resume(); });
  }

private:
  explicit Multi(asio::io_context& io) : io_(io), timer_(io), handle_(curl_multi_init()) {
    if (handle_ == nullptr)
      return;
    curl_multi_setopt(handle_, CURLMOPT_SOCKETFUNCTION, &Multi::on_socket);
    curl_multi_setopt(handle_, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(handle_, CURLMOPT_TIMERFUNCTION, &Multi::on_timer);
    curl_multi_setopt(handle_, CURLMOPT_TIMERDATA, this);
    curl_multi_setopt(handle_, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
    curl_multi_setopt(handle_, CURLMOPT_MAXCONNECTS, 64L);
    // A body given back may let a paused transfer go on.
    Body::set_release_hook([] {
      if (!ANY_PAUSED.load())
        return;
      asio::post(async::io_context(), [] {
        if (auto multi = instance())
          (*multi)->resume_paused();
      });
    });
  }

  static int on_socket(CURL*, curl_socket_t fd, int what, void* self_ptr, void* socket_ptr) {
    auto* self = static_cast<Multi*>(self_ptr);
    if (what == CURL_POLL_REMOVE) {
      self->forget(fd);
      return 0;
    }
    std::shared_ptr<Socket> socket;
    if (socket_ptr == nullptr) {
      try {
        socket = std::make_shared<Socket>(self->io_, fd);
      } catch (const std::exception&) {
        return -1;
      }
      self->sockets_[fd] = socket;
      curl_multi_assign(self->handle_, fd, socket.get());
    } else {
      auto it = self->sockets_.find(fd);
      if (it == self->sockets_.end())
        return -1;
      socket = it->second;
    }
    socket->wanted = what;
    self->arm(socket);
    return 0;
  }

  void forget(curl_socket_t fd) {
    auto it = sockets_.find(fd);
    if (it == sockets_.end())
      return;
    std::shared_ptr<Socket> socket = it->second;
    sockets_.erase(it);
    socket->closed = true;
    socket->wanted = 0;
    asio::error_code ignored;
    socket->descriptor.cancel(ignored);
    // curl owns the descriptor and closes it itself.
    (void)socket->descriptor.release();
    curl_multi_assign(handle_, fd, nullptr);
  }

  static int on_timer(CURLM*, long timeout_ms, void* self_ptr) {
    auto* self = static_cast<Multi*>(self_ptr);
    if (timeout_ms < 0) {
      self->timer_.cancel();
      return 0;
    }
    self->timer_.expires_after(std::chrono::milliseconds(timeout_ms));
    self->timer_.async_wait([self](const asio::error_code& ec) {
      if (!ec)
        self->act(CURL_SOCKET_TIMEOUT, 0);
    });
    return 0;
  }

  void arm(const std::shared_ptr<Socket>& socket) {
    if ((socket->wanted & CURL_POLL_IN) != 0 && !socket->reading) {
      socket->reading = true;
      socket->descriptor.async_wait(
          asio::posix::stream_descriptor::wait_read,
          [this, socket](const asio::error_code& ec) { ready(socket, ec, CURL_CSELECT_IN); });
    }
    if ((socket->wanted & CURL_POLL_OUT) != 0 && !socket->writing) {
      socket->writing = true;
      socket->descriptor.async_wait(
          asio::posix::stream_descriptor::wait_write,
          [this, socket](const asio::error_code& ec) { ready(socket, ec, CURL_CSELECT_OUT); });
    }
  }

  void ready(const std::shared_ptr<Socket>& socket, const asio::error_code& ec, int direction) {
    bool& busy = direction == CURL_CSELECT_IN ? socket->reading : socket->writing;
    busy = false;
    if (ec || socket->closed)
      return;
    int wanted_bit = direction == CURL_CSELECT_IN ? CURL_POLL_IN : CURL_POLL_OUT;
    if ((socket->wanted & wanted_bit) == 0)
      return;
    act(socket->fd, direction);
    if (socket->closed || (socket->wanted & wanted_bit) == 0)
      return;
    // The loop's readiness is edge-triggered while curl may leave bytes unread: when the
    // descriptor is still ready, come back at once instead of waiting for the next edge.
    pollfd probe{socket->fd, static_cast<short>(direction == CURL_CSELECT_IN ? POLLIN : POLLOUT),
                 0};
    if (::poll(&probe, 1, 0) > 0) {
      busy = true;
      asio::post(io_, [this, socket, direction] { ready(socket, {}, direction); });
      return;
    }
    arm(socket);
  }

  void act(curl_socket_t fd, int events) {
    int running = 0;
    curl_multi_socket_action(handle_, fd, events, &running);
    collect();
  }

  void collect() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(handle_, &left)) {
      if (message->msg != CURLMSG_DONE)
        continue;
      Transfer* transfer = nullptr;
      curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
      if (transfer == nullptr)
        continue;
      int code = message->data.result;
      finish(transfer, code, transfer->error_buffer);
    }
  }

  // One timer watches both the stall limit and the deadline: it wakes at the nearer of the two.
  void arm_stall(Transfer* transfer) {
    Clock::time_point stall_at = transfer->paused ? Clock::now() + transfer->stall
                                                  : transfer->last_activity + transfer->stall;
    auto next = std::min(stall_at, transfer->started + transfer->deadline);
    transfer->stall_timer.expires_at(std::max(next, Clock::now() + std::chrono::milliseconds(1)));
    transfer->stall_timer.async_wait([this, transfer](const asio::error_code& ec) {
      if (ec || transfer->finished || !transfer->registered)
        return;
      Clock::time_point now = Clock::now();
      if (now - transfer->started >= transfer->deadline) {
        transfer->outcome.limit_hit = LimitHit::Deadline;
        transfer->outcome.limit_text =
            fmt::format("{}{}", DEADLINE_TEXT, duration_text(transfer->deadline));
        finish(transfer, CURLE_OPERATION_TIMEDOUT, transfer->outcome.limit_text);
        return;
      }
      if (now - transfer->last_activity >= transfer->stall && !transfer->paused) {
        finish(transfer, CURLE_OPERATION_TIMEDOUT,
               fmt::format("no data received for {} ms", transfer->stall.count()));
        return;
      }
      arm_stall(transfer);
    });
  }

  // Reset easy handles kept for reuse; more than the transfers ever in flight at once.
  static constexpr std::size_t MAX_IDLE_HANDLES = 64;

  asio::io_context& io_;
  asio::steady_timer timer_;
  CURLM* handle_;
  std::map<curl_socket_t, std::shared_ptr<Socket>> sockets_;
  std::vector<CURL*> idle_;
  // Transfers whose body has begun, in that order; and those waiting for body memory.
  std::deque<Transfer*> receiving_;
  // The bytes of the bodies of `receiving_`, and those their declared lengths still promise.
  std::size_t receiving_bytes_ = 0;
  std::size_t promised_ = 0;
  std::deque<Transfer*> paused_;
};

Transfer::~Transfer() {
  if (easy != nullptr)
    multi.give_easy(this);
  if (header_list != nullptr)
    curl_slist_free_all(header_list);
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  while (!text.empty() &&
         (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

bool iequals(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto low = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return low(x) == low(y);
  });
}

// Each transfer's receive buffer. curl's default of 16 KB costs a read, a readiness probe and a
// turn of the loop per 16 KB: for registry documents of many megabytes that is tens of thousands
// of system calls. Much more than this no longer saves calls but leaves the buffers of the
// transfers in flight too large for the processor's caches, and every byte is copied out of it.
constexpr long RECEIVE_BUFFER = 256L << 10;

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  std::size_t length = size * count;
  transfer->last_activity = Clock::now();
  if (!std::exchange(transfer->first_byte_seen, true) && transfer->outcome.trace_id != 0)
    trace("first", transfer->outcome.trace_id);
  std::string_view line(data, length);
  Outcome& out = transfer->outcome;
  if (line.starts_with("HTTP/")) {
    out.headers.clear();
    transfer->declared.reset();
    transfer->encoded = false;
    out.headers_complete = false;
    return length;
  }
  std::string_view trimmed = trim(line);
  if (trimmed.empty()) {
    out.headers_complete = true;
    return length;
  }
  std::size_t colon = trimmed.find(':');
  if (colon == std::string_view::npos)
    return length;
  std::string_view name = trimmed.substr(0, colon);
  std::string_view value = trim(trimmed.substr(colon + 1));
  if (iequals(name, "content-length")) {
    std::size_t declared = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), declared);
    if (ec == std::errc() && end == value.data() + value.size()) {
      // A shortfall shows on append; a body past the limit fails there.
      transfer->declared = std::min(declared, transfer->max_body);
      (void)out.body.reserve(*transfer->declared);
    }
  }
  if (iequals(name, "content-encoding") && !value.empty() && !iequals(value, "identity"))
    transfer->encoded = true;
  out.headers.emplace_back(std::string(name), std::string(value));
  return length;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  std::size_t length = size * count;
  transfer->last_activity = Clock::now();
  if (!transfer->body_started) {
    transfer->body_started = true;
    if (!transfer->declared)
      transfer->multi.started_body(transfer); // one of declared length starts once let in
    if (transfer->policy != BodyPolicy::Keep) {
      long status = 0;
      curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &status);
      bool skip = transfer->policy == BodyPolicy::SkipWhenRetryable
                      ? retryable_status(status)
                      : !(status >= 200 && status <= 299);
      if (skip) {
        transfer->outcome.body_skipped = true;
        return 0; // stops the transfer: the body is not wanted
      }
    }
  }
  Outcome& out = transfer->outcome;
  if (!transfer->multi.may_receive(transfer, length)) {
    transfer->multi.pause(transfer);
    return CURL_WRITEFUNC_PAUSE;
  }
  if (length > transfer->max_body - out.body.size()) {
    out.limit_hit = LimitHit::MaxBody;
    out.limit_text =
        fmt::format("response body is larger than the limit of {}", size_text(transfer->max_body));
    return 0;
  }
  if (!out.body.append(data, length))
    return 0;
  transfer->multi.received(transfer, length);
  return length;
}

// Whether requests to `url` may share an HTTP/2 connection: https only, as curl negotiates
// HTTP/2 through TLS and speaks HTTP/1.1 on plain http://.
bool multiplexable(std::string_view url) {
  constexpr std::string_view HTTPS = "https://";
  return url.size() >= HTTPS.size() && iequals(url.substr(0, HTTPS.size()), HTTPS);
}

std::string header_line(const Header& header) {
  // "Name;" is curl's way to send a header with an empty value; "Name:" would remove it.
  if (header.second.empty())
    return header.first + ";";
  return header.first + ": " + header.second;
}

// Sets up the easy handle; false when curl refuses (the outcome holds why).
bool configure(Transfer& t, const Request& request, const Limits& limits) {
  t.easy = t.multi.take_easy();
  if (t.easy == nullptr) {
    t.outcome.curl_code = CURLE_FAILED_INIT;
    t.outcome.error = failure_text(CURLE_FAILED_INIT, "");
    return false;
  }
  for (const Header& header : request.client.default_headers)
    t.header_list = curl_slist_append(t.header_list, header_line(header).c_str());
  for (const Header& header : request.headers)
    t.header_list = curl_slist_append(t.header_list, header_line(header).c_str());
  CURL* e = t.easy;
  curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(e, CURLOPT_USERAGENT, request.client.user_agent.c_str());
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.header_list);
  curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.error_buffer);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  // Waiting for a connection that may multiplex pays only where one can: on plain http:// a
  // second request would wait a round trip for an answer that cannot be shared.
  if (multiplexable(request.url))
    curl_easy_setopt(e, CURLOPT_PIPEWAIT, 1L);
  curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(e, CURLOPT_BUFFERSIZE, RECEIVE_BUFFER);
  t.stall = limits.stall;
  t.deadline = limits.deadline;
  t.max_body = limits.max_body;
  return true;
}

struct TransferAwaiter {
  Multi* multi;
  Transfer* transfer;
  bool await_ready() const noexcept { return false; }
  bool await_suspend(std::coroutine_handle<> h) {
    transfer->waiter = h;
    transfer->last_activity = Clock::now();
    transfer->started = transfer->last_activity;
    if (CURLMcode code = multi->add(transfer); code != CURLM_OK) {
      transfer->waiter = {};
      transfer->finished = true;
      transfer->outcome.curl_code = CURLE_FAILED_INIT;
      transfer->outcome.error = failure_text(CURLE_FAILED_INIT, curl_multi_strerror(code));
      return false;
    }
    return true;
  }
  void await_resume() const noexcept {}
};

// A few threads that run work handed over by the loop; never destroyed, as detached threads may
// still wait on the queue while the process exits.
class Workers {
public:
  static Workers& instance() {
    static Workers* WORKERS = new Workers;
    return *WORKERS;
  }

  void run(std::function<void()> job) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(job));
      if (idle_ == 0 && threads_ < max_threads_) {
        ++threads_;
        std::thread([this] { serve(); }).detach();
      }
    }
    ready_.notify_one();
  }

private:
  Workers() = default;

  void serve() {
    std::unique_lock lock(mutex_);
    while (true) {
      ++idle_;
      ready_.wait(lock, [this] { return !queue_.empty(); });
      --idle_;
      std::function<void()> job = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      job();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  unsigned threads_ = 0;
  unsigned idle_ = 0;
  unsigned max_threads_ = MAX_WORKERS;
};

} // namespace

async::Task<> off_loop(std::function<void()> work) {
  struct Awaiter {
    std::function<void()>& work;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) {
      asio::io_context& io = async::io_context();
      // Counts as work of the loop, so the loop keeps waiting for the resumption.
      auto guard = asio::make_work_guard(io);
      Workers::instance().run([&work = work, h, &io, guard = std::move(guard)]() mutable {
        work();
        // The guard goes with the resumption: once it is posted, the command may finish and
        // the process end, so this thread touches the loop no more.
        asio::post(io, [h, guard = std::move(guard)]() mutable {
          guard.reset();
          h.resume();
        });
      });
    }
    void await_resume() const noexcept {}
  };
  co_await Awaiter{work};
}

Limits limits() {
  Limits defaults;
  return Limits{env_millis("BRAMIX_HTTP_CONNECT_TIMEOUT_MS", defaults.connect),
                env_millis("BRAMIX_HTTP_STALL_TIMEOUT_MS", defaults.stall),
                env_millis("BRAMIX_HTTP_DEADLINE_MS", defaults.deadline),
                env_bytes("BRAMIX_HTTP_MAX_BODY_BYTES", defaults.max_body)};
}

std::optional<Error> limit_error(const Outcome& outcome) {
  if (outcome.limit_hit == LimitHit::None)
    return std::nullopt;
  return Error(outcome.error).context(outcome.limit_text);
}

Result<> ensure_transport() {
  Result<Multi*> multi = Multi::instance();
  if (!multi)
    return std::unexpected(std::move(multi.error()));
  return {};
}

async::Task<Outcome> perform(Request request, BodyPolicy policy) {
  Result<Multi*> multi = Multi::instance();
  if (!multi) {
    Outcome out;
    out.curl_code = CURLE_FAILED_INIT;
    out.error = failure_text(CURLE_FAILED_INIT, multi.error().message());
    co_return out;
  }
  auto transfer = std::make_unique<Transfer>(async::io_context(), **multi);
  transfer->policy = policy;
  transfer->outcome.trace_id = trace_id();
  if (transfer->outcome.trace_id != 0)
    trace("add", transfer->outcome.trace_id, request.url);
  if (configure(*transfer, request, limits()))
    co_await TransferAwaiter{*multi, transfer.get()};
  co_return std::move(transfer->outcome);
}

bool has_answer(const Outcome& outcome) {
  if (outcome.curl_code == 0)
    return true;
  return outcome.headers_complete && outcome.status >= 200 &&
         !(outcome.status >= 300 && outcome.status <= 399);
}

SendFailure classify(int curl_code) {
  switch (curl_code) {
  case CURLE_OPERATION_TIMEDOUT:
    return SendFailure::Timeout;
  case CURLE_COULDNT_CONNECT:
  case CURLE_COULDNT_RESOLVE_HOST:
  case CURLE_COULDNT_RESOLVE_PROXY:
  case CURLE_SSL_CONNECT_ERROR:
  case CURLE_GOT_NOTHING:
  case CURLE_SEND_ERROR:
  case CURLE_RECV_ERROR:
    return SendFailure::Connect;
  default:
    return SendFailure::Other;
  }
}

std::string failure_text(int curl_code, const std::string& detail) {
  std::string text = curl_easy_strerror(static_cast<CURLcode>(curl_code));
  if (!detail.empty())
    text += ": " + detail;
  return text;
}

int code_of_failure_text(const std::string& cause) {
  for (int code : {CURLE_OPERATION_TIMEDOUT, CURLE_COULDNT_CONNECT, CURLE_COULDNT_RESOLVE_HOST,
                   CURLE_COULDNT_RESOLVE_PROXY, CURLE_SSL_CONNECT_ERROR, CURLE_GOT_NOTHING,
                   CURLE_SEND_ERROR, CURLE_RECV_ERROR}) {
    std::string_view text = curl_easy_strerror(static_cast<CURLcode>(code));
    if (cause == text || (cause.starts_with(text) && cause.substr(text.size(), 2) == ": "))
      return code;
  }
  return -1;
}

} // namespace bramix::http::detail
