#include "fake/fake_server.hpp"

#include <fmt/format.h>
#include <httplib.h>

#include <algorithm>
#include <arpa/inet.h>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <set>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

namespace bramix::fake {

namespace {

// Case-insensitive comparison for ASCII letters only: adding 32 turns 'A'..'Z' into 'a'..'z', and
// any other byte is compared as it is. std::equal with two ranges returns false when the lengths
// differ.
bool iequals(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto low = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return low(x) == low(y);
  });
}

// Returns the IPv4 port of the socket's own end, or of its peer when peer is true; it returns -1
// when the call fails (a descriptor that is no socket, or an unconnected socket when asked for the
// peer) or when the address is not IPv4.
int local_port_of(int fd, bool peer) {
  sockaddr_in address{};
  socklen_t length = sizeof(address);
  int rc = peer ? getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length)
                : getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  if (rc != 0 || address.sin_family != AF_INET)
    return -1;
  return ntohs(address.sin_port);
}

// cpp-httplib gives a handler no access to its connection, so a dropped answer finds the socket
// by its two ports and shuts it down: the client then sees the connection close unanswered.
// client_port < 0 shuts down every connection of the server.
void shut_down_connection(int server_port, int client_port) {
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr)
    return;
  while (dirent* entry = readdir(dir)) {
    int fd = std::atoi(entry->d_name);
    // Skips the standard streams and the descriptor that opendir itself holds open while it is
    // being read.
    if (fd <= 2 || fd == dirfd(dir))
      continue;
    if (local_port_of(fd, false) != server_port)
      continue;
    int peer = local_port_of(fd, true);
    if (peer < 0)
      continue; // the listening socket
    if (client_port < 0 || peer == client_port) {
      ::shutdown(fd, SHUT_RDWR);
      if (client_port >= 0)
        break;
    }
  }
  closedir(dir);
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw std::runtime_error("cannot read body file " + path.string());
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The content of a body file, read once while the file keeps its size and time: bodies of many
// megabytes are then served without reading and copying them again at every request.
std::shared_ptr<const std::string> body_of(const std::filesystem::path& path) {
  struct Cached {
    std::uintmax_t size = 0;
    std::filesystem::file_time_type time;
    std::shared_ptr<const std::string> body;
  };
  static std::mutex mutex;
  static std::map<std::filesystem::path, Cached> cache;
  std::error_code size_ec, time_ec;
  auto size = std::filesystem::file_size(path, size_ec);
  auto time = std::filesystem::last_write_time(path, time_ec);
  std::lock_guard lock(mutex);
  auto found = cache.find(path);
  // A cache entry is reused only when both the size and the write time still match; a rewritten
  // file with either of them changed is read again and replaces the entry.
  if (!size_ec && !time_ec && found != cache.end() && found->second.size == size &&
      found->second.time == time)
    return found->second.body;
  auto body = std::make_shared<const std::string>(read_file(path));
  if (!size_ec && !time_ec)
    cache[path] = Cached{size, time, body};
  return body;
}

// Compresses what `next` yields (a chunk at a time, empty at the end) into one gzip stream.
std::string gzip(const std::function<std::string_view()>& next) {
  z_stream z{};
  if (deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2 failed");
  std::string out;
  char buffer[1 << 16];
  int flush = Z_NO_FLUSH;
  while (flush != Z_FINISH) {
    std::string_view chunk = next();
    // The first empty chunk switches to Z_FINISH, which also ends the outer loop once that final
    // pass is done.
    flush = chunk.empty() ? Z_FINISH : Z_NO_FLUSH;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(chunk.data()));
    z.avail_in = static_cast<uInt>(chunk.size());
    do {
      z.next_out = reinterpret_cast<Bytef*>(buffer);
      z.avail_out = sizeof buffer;
      deflate(&z, flush);
      out.append(buffer, sizeof buffer - z.avail_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  return out;
}

// `bytes` zero bytes compressed `layers` times; made once per size and kept, as it is costly.
std::shared_ptr<const std::string> zeros_body(std::size_t bytes, int layers) {
  static std::mutex mutex;
  static std::map<std::pair<std::size_t, int>, std::shared_ptr<const std::string>> cache;
  std::lock_guard lock(mutex);
  auto& body = cache[{bytes, layers}];
  if (body)
    return body;
  const std::string zeros_chunk(std::size_t{1} << 20, '\0');
  std::size_t left = bytes;
  std::string text;
  if (layers <= 0) {
    text.assign(bytes, '\0');
  } else {
    // The first layer feeds the zeros as 1 MiB slices of one shared chunk. For example, 2.5 MiB
    // gives two full slices, then 0.5 MiB, and then an empty view that finishes the stream.
    text = gzip([&]() -> std::string_view {
      std::size_t n = std::min(left, zeros_chunk.size());
      left -= n;
      return std::string_view(zeros_chunk.data(), n);
    });
    // Each further layer compresses the previous layer's output as a single chunk; the exchange
    // hands it over once and returns empty on the second call.
    for (int layer = 1; layer < layers; ++layer) {
      std::string inner = std::move(text);
      bool given = false;
      text = gzip([&]() -> std::string_view {
        if (std::exchange(given, true))
          return {};
        return inner;
      });
    }
  }
  body = std::make_shared<const std::string>(std::move(text));
  return body;
}

// Maps each key of one answer object onto the Answer fields; an unknown key or a value of the
// wrong type throws, which makes a mistyped script fail when it is loaded and not when it is
// served. "json" stores the dumped value as the body and adds a JSON Content-Type, and a relative
// body_file is resolved against base_dir.
Answer answer_from_json(const nlohmann::json& j, const std::filesystem::path& base_dir) {
  if (!j.is_object())
    throw std::runtime_error("an answer must be an object");
  Answer answer;
  for (const auto& [key, value] : j.items()) {
    if (key == "status") {
      answer.status = value.get<int>();
    } else if (key == "headers") {
      for (const auto& [name, header] : value.items())
        answer.headers.emplace_back(name, header.get<std::string>());
    } else if (key == "body") {
      answer.body = value.get<std::string>();
    } else if (key == "json") {
      answer.body = value.dump();
      answer.headers.emplace_back("Content-Type", "application/json");
    } else if (key == "body_file") {
      std::filesystem::path file = value.get<std::string>();
      answer.body_file = file.is_absolute() ? file : base_dir / file;
    } else if (key == "delay_ms") {
      answer.delay_ms = value.get<int>();
    } else if (key == "drop") {
      answer.drop = value.get<bool>();
    } else if (key == "stall") {
      answer.stall = value.get<bool>();
    } else if (key == "cut_after") {
      answer.cut_after = value.get<std::size_t>();
    } else if (key == "trickle_ms") {
      answer.trickle_ms = value.get<int>();
    } else if (key == "zeros") {
      answer.zeros = value.get<std::size_t>();
    } else if (key == "gzip_layers") {
      answer.gzip_layers = value.get<int>();
    } else if (key == "chunked") {
      answer.chunked = value.get<bool>();
    } else {
      throw std::runtime_error("unknown answer key: " + key);
    }
  }
  return answer;
}

} // namespace

Answer Answer::with(int status, std::string body) {
  Answer answer;
  answer.status = status;
  answer.body = std::move(body);
  return answer;
}

Answer Answer::json(std::string body) {
  // Goes through with() and so keeps status 200.
  Answer answer = with(200, std::move(body));
  answer.header("Content-Type", "application/json");
  return answer;
}

Answer Answer::from_file(int status, std::filesystem::path file) {
  Answer answer = with(status);
  answer.body_file = std::move(file);
  return answer;
}

Answer Answer::dropped() {
  Answer answer;
  answer.drop = true;
  return answer;
}

Answer Answer::stalled() {
  Answer answer;
  answer.stall = true;
  return answer;
}

Answer& Answer::header(std::string name, std::string value) {
  headers.emplace_back(std::move(name), std::move(value));
  return *this;
}

Answer& Answer::delay(int milliseconds) {
  delay_ms = milliseconds;
  return *this;
}

Answer& Answer::trickle(int milliseconds) {
  trickle_ms = milliseconds;
  return *this;
}

// The status stays at the default 200; gzip_zeros sets only the body and its layers.
Answer Answer::gzip_zeros(std::size_t bytes, int layers) {
  Answer answer;
  answer.zeros = bytes;
  answer.gzip_layers = layers;
  return answer;
}

Answer& Answer::cut(std::size_t bytes) {
  cut_after = bytes;
  return *this;
}

// Returns the first match; an empty result does not tell a missing header from an empty one, which
// is what has_header is for.
std::string RecordedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (iequals(key, name))
      return value;
  return {};
}

bool RecordedRequest::has_header(std::string_view name) const {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const auto& header) { return iequals(header.first, name); });
}

Server::Server() : server_(std::make_unique<httplib::Server>()) {
  // Keep-alive connections each hold a worker, and stalled answers hold theirs until shutdown.
  server_->new_task_queue = [] { return new httplib::ThreadPool(40); };
  server_->set_tcp_nodelay(true);
  server_->set_keep_alive_max_count(100000);
  // A client that holds a body back while it waits for memory must find the answer still there:
  // the library's own 5 s write time-out would cut it short and fail the client's look-up.
  server_->set_write_timeout(std::chrono::seconds(120));
  // Every request goes to handle through the pre-routing hook, and Handled stops the library from
  // looking up routes of its own, so none are registered.
  server_->set_pre_routing_handler(
      [this](const httplib::Request& request, httplib::Response& response) {
        handle(request, response);
        return httplib::Server::HandlerResponse::Handled;
      });
  int listen_fd = -1;
  // The options callback runs while the listening socket is created during the bind, and it
  // records that descriptor so the backlog can be raised below.
  server_->set_socket_options([&listen_fd](int sock) {
    httplib::default_socket_options(sock);
    listen_fd = sock;
  });
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0)
    throw std::runtime_error("fake server: cannot bind 127.0.0.1");
  // The library listens with a backlog of 5: a burst of more connections than that waits a
  // second for the SYN to be sent again. Listening once more raises the backlog.
  if (listen_fd >= 0)
    ::listen(listen_fd, SOMAXCONN);
  // listen_after_bind blocks, so it runs on its own thread; the loop then waits for it, and the
  // constructor returns only once the server reports it is running.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

Server::~Server() {
  {
    // stopping_ is set under mutex_ so that no waiter checks the predicate between the change and
    // the notify and then misses the wake-up.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stopping_cv_.notify_all();
  // The library is stopped before the sockets are shut down, so a connection accepted after the
  // shut-down pass is not left open.
  server_->stop();
  // Idle keep-alive connections would hold their workers until the read time-out.
  shut_down_connection(port_, -1);
  if (thread_.joinable())
    thread_.join();
}

std::map<std::string, Server::Route, std::less<>>::iterator
Server::prefix_route(std::string_view target) {
  auto best = routes_.end();
  for (auto it = routes_.begin(); it != routes_.end(); ++it) {
    std::string_view key = it->first;
    if (!key.ends_with('*') || !target.starts_with(key.substr(0, key.size() - 1)))
      continue;
    if (best == routes_.end() || key.size() > best->first.size())
      best = it;
  }
  return best;
}

void Server::add(std::string target, Answer answer) {
  std::vector<Answer> answers;
  answers.push_back(std::move(answer));
  add_sequence(std::move(target), std::move(answers));
}

// Replacing a route also resets its cursor to 0, so the sequence starts again from its first
// answer.
void Server::add_sequence(std::string target, std::vector<Answer> answers) {
  if (answers.empty())
    throw std::invalid_argument("fake server: a route needs at least one answer");
  std::lock_guard lock(mutex_);
  routes_[std::move(target)] = Route{std::move(answers), 0};
}

void Server::load_script(const nlohmann::json& script, const std::filesystem::path& base_dir) {
  if (!script.is_object() || !script.contains("routes") || !script["routes"].is_object())
    throw std::runtime_error("a script is an object with a \"routes\" object");
  // An array spec becomes a sequence of answers and an object spec becomes a single answer; an
  // empty array makes add_sequence throw std::invalid_argument.
  for (const auto& [target, spec] : script["routes"].items()) {
    std::vector<Answer> answers;
    if (spec.is_array()) {
      for (const auto& one : spec)
        answers.push_back(answer_from_json(one, base_dir));
    } else {
      answers.push_back(answer_from_json(spec, base_dir));
    }
    add_sequence(target, std::move(answers));
  }
}

std::string Server::url() const {
  return fmt::format("http://127.0.0.1:{}", port_);
}

std::vector<RecordedRequest> Server::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<RecordedRequest> Server::requests_to(std::string_view target) const {
  std::lock_guard lock(mutex_);
  std::vector<RecordedRequest> out;
  for (const auto& request : requests_)
    if (request.target == target)
      out.push_back(request);
  return out;
}

int Server::peak_in_flight() const {
  std::lock_guard lock(mutex_);
  return peak_in_flight_;
}

// Counts the distinct client ports over all recorded requests; two connections that reuse a port
// one after the other count as one.
std::size_t Server::connection_count() const {
  std::lock_guard lock(mutex_);
  std::set<int> ports;
  for (const auto& request : requests_)
    ports.insert(request.client_port);
  return ports.size();
}

void Server::on_request(std::function<void(const RecordedRequest&)> observer) {
  std::lock_guard lock(mutex_);
  observer_ = std::move(observer);
}

bool Server::wait_for(std::chrono::milliseconds duration) {
  std::unique_lock lock(mutex_);
  // wait_for with a predicate returns the predicate's value, so the result is true only when the
  // time ran out without a shutdown.
  return !stopping_cv_.wait_for(lock, duration, [this] { return stopping_; });
}

void Server::handle(const httplib::Request& request, httplib::Response& response) {
  RecordedRequest record;
  record.method = request.method;
  record.target = request.target;
  // Leaves out the pseudo-headers that cpp-httplib adds, so the record holds only what the client
  // sent.
  for (const auto& [name, value] : request.headers)
    if (name != "LOCAL_ADDR" && name != "LOCAL_PORT" && name != "REMOTE_ADDR" &&
        name != "REMOTE_PORT") // added by cpp-httplib, not sent
      record.headers.emplace_back(name, value);
  // Answers go out uncompressed, so bodies cost the fake no time; the header was recorded above.
  const_cast<httplib::Request&>(request).headers.erase("Accept-Encoding");
  record.time = std::chrono::steady_clock::now();
  record.client_port = request.remote_port;

  Answer answer;
  bool scripted = false;
  std::function<void(const RecordedRequest&)> observer;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(record);
    peak_in_flight_ = std::max(peak_in_flight_, ++in_flight_);
    observer = observer_;
    std::string_view target = request.target;
    // Looks up the exact target first, then the target without its query, then the longest "*"
    // prefix. For "/a?b=1" the order is "/a?b=1", then "/a", then for example "/a*".
    auto route = routes_.find(target);
    if (route == routes_.end())
      route = routes_.find(target.substr(0, target.find('?')));
    if (route == routes_.end())
      route = prefix_route(target);
    if (route != routes_.end()) {
      Route& r = route->second;
      // The cursor keeps growing, but the index is clamped, so once the sequence runs out its last
      // answer repeats: with two answers, the third and every later request get the second.
      answer = r.answers[std::min(r.next, r.answers.size() - 1)];
      ++r.next;
      scripted = true;
    }
  }
  // The observer is copied under the lock and called outside it, so it may call requests() or
  // other locking members without deadlocking on the non-recursive mutex.
  if (observer)
    observer(record);

  // Every path out of handle decrements in_flight_ exactly once, so peak_in_flight counts only
  // requests still being handled.
  auto finish = [this] {
    std::lock_guard lock(mutex_);
    --in_flight_;
  };
  if (!scripted) {
    finish();
    response.status = 404;
    response.body = "no answer scripted for " + request.target;
    return;
  }
  // A delay cut short by shutdown does not answer; the connection is shut down instead.
  if (answer.delay_ms > 0 && !wait_for(std::chrono::milliseconds(answer.delay_ms))) {
    finish();
    shut_down_connection(port_, request.remote_port);
    return;
  }
  if (answer.stall) {
    {
      std::unique_lock lock(mutex_);
      stopping_cv_.wait(lock, [this] { return stopping_; });
      --in_flight_;
    }
    shut_down_connection(port_, request.remote_port);
    return;
  }
  if (answer.drop) {
    finish();
    shut_down_connection(port_, request.remote_port);
    return;
  }
  response.status = answer.status;
  // A body file with a scripted type is streamed from one shared copy, so a large body is not
  // read and copied again at every request; the library then sets the type itself.
  std::string content_type;
  // Streamed bodies go through a content provider that takes the content type as an argument, so
  // the first scripted Content-Type is held back for it; any later Content-Type headers are set as
  // they are.
  bool streamed = !answer.body_file.empty() || answer.cut_after.has_value() ||
                  answer.zeros.has_value() || answer.trickle_ms > 0 || answer.chunked;
  for (const auto& [name, value] : answer.headers) {
    if (streamed && content_type.empty() && iequals(name, "Content-Type"))
      content_type = value;
    else
      response.set_header(name, value);
  }
  try {
    if (answer.zeros) {
      auto body = zeros_body(*answer.zeros, answer.gzip_layers);
      // Declares one gzip per layer, for example "gzip, gzip" for two layers; with 0 layers the
      // raw zeros are sent with no Content-Encoding.
      if (answer.gzip_layers > 0) {
        std::string encoding = "gzip";
        for (int layer = 1; layer < answer.gzip_layers; ++layer)
          encoding += ", gzip";
        response.set_header("Content-Encoding", encoding);
      }
      response.set_content_provider(
          body->size(), content_type.empty() ? "application/json" : content_type,
          [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            return sink.write(body->data() + offset, length);
          });
    } else if (answer.trickle_ms > 0) {
      auto body = std::make_shared<const std::string>(
          answer.body_file.empty() ? answer.body : *body_of(answer.body_file));
      // The length the library asks for is ignored: each call writes one byte at the given offset.
      // A 3-byte body with 50 ms goes out at about 0, 50 and 100 ms, and a shutdown during a pause
      // returns false.
      int pause = answer.trickle_ms;
      // One byte per call, a pause before each but the first; false ends it at shutdown.
      response.set_content_provider(
          body->size(), content_type.empty() ? "application/json" : content_type,
          [this, body, pause](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            if (offset > 0 && !wait_for(std::chrono::milliseconds(pause)))
              return false;
            return sink.write(body->data() + offset, 1);
          });
    } else if (answer.cut_after) {
      auto body = std::make_shared<const std::string>(
          answer.body_file.empty() ? answer.body : *body_of(answer.body_file));
      // The declared length stays the whole body, so the client expects more than it gets. For
      // example, with a 10-byte body and cut 4, the first call writes 4 bytes and the next, at
      // offset 4, returns false. A cut beyond the body sends it all.
      std::size_t cut = std::min(*answer.cut_after, body->size());
      // Returning false after the cut makes the library close the connection.
      response.set_content_provider(
          body->size(), content_type.empty() ? "text/plain" : content_type,
          [body, cut](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            if (offset >= cut)
              return false;
            return sink.write(body->data() + offset, std::min(length, cut - offset));
          });
    } else if (answer.chunked) {
      auto body = answer.body_file.empty() ? std::make_shared<const std::string>(answer.body)
                                           : body_of(answer.body_file);
      // 64 KiB a chunk, no length declared.
      response.set_chunked_content_provider(
          content_type.empty() ? "application/json" : content_type,
          [body](std::size_t offset, httplib::DataSink& sink) {
            // With no declared length, the end is signalled by done() once the offset reaches the
            // size. A 150 KiB body goes out as chunks of 64, 64 and 22 KiB.
            if (offset >= body->size()) {
              sink.done();
              return true;
            }
            std::size_t n = std::min(body->size() - offset, std::size_t{64} << 10);
            return sink.write(body->data() + offset, n);
          });
    } else if (answer.body_file.empty()) {
      response.body = answer.body;
    } else if (content_type.empty()) {
      // A file body without a scripted type is copied into the response, and its Content-Type is
      // left to the library.
      response.body = *body_of(answer.body_file);
    } else {
      auto body = body_of(answer.body_file);
      response.set_content_provider(
          body->size(), content_type,
          [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            return sink.write(body->data() + offset, length);
          });
    }
  } catch (const std::exception& e) {
    // A body file that cannot be read makes read_file throw, which turns the answer into a 500
    // whose body is the message.
    response.status = 500;
    response.body = e.what();
  }
  finish();
}

} // namespace bramix::fake
