#pragma once

// The fake remote services: a small HTTP server on 127.0.0.1 with an ephemeral port that serves
// scripted answers per path and records every request it gets. See tests/fake/README.md.

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace bramix::fake {

using Headers = std::vector<std::pair<std::string, std::string>>;

// One scripted answer.
struct Answer {
  int status = 200;
  Headers headers;
  std::string body;
  // When set, the body is this file's content (read when the answer is served).
  std::filesystem::path body_file;
  // Wait this long before answering.
  int delay_ms = 0;
  // Close the connection without any answer.
  bool drop = false;
  // Accept the request and never answer until the server shuts down.
  bool stall = false;
  // When set, send the status, the headers (declaring the whole body's length) and only this
  // many bytes of the body, then close the connection: a body that cannot be read in full.
  std::optional<std::size_t> cut_after;
  // When set, send the body one byte at a time with this many milliseconds between bytes (a
  // transfer that never stalls yet never ends in reasonable time).
  int trickle_ms = 0;
  // When set, the body is this many zero bytes, compressed `gzip_layers` times over with gzip
  // and declared by Content-Encoding (1: "gzip", 2: "gzip, gzip"; 0: sent as they are): a small
  // answer that decodes to a large body.
  std::optional<std::size_t> zeros;
  int gzip_layers = 1;
  // Send the body in chunks (Transfer-Encoding: chunked), without Content-Length.
  bool chunked = false;

  // Builders, so a test names only what matters: Answer::with(404, "gone").header("A", "b").
  static Answer with(int status, std::string body = {});
  // A 200 answer with this body and Content-Type application/json.
  static Answer json(std::string body);
  static Answer from_file(int status, std::filesystem::path file);
  static Answer dropped();
  static Answer stalled();
  Answer& header(std::string name, std::string value);
  Answer& delay(int milliseconds);
  Answer& cut(std::size_t bytes);
  Answer& trickle(int milliseconds);
  // A 200 answer of `bytes` zero bytes, gzip-compressed `layers` times.
  static Answer gzip_zeros(std::size_t bytes, int layers);
};

// A request as the server received it.
struct RecordedRequest {
  std::string method;
  // The request target as sent: the path, with its query when there is one, not decoded.
  std::string target;
  Headers headers;
  std::chrono::steady_clock::time_point time;
  // The client's port: requests with the same port came over the same connection.
  int client_port = 0;

  // The first header of that name (ASCII case ignored), or empty.
  std::string header(std::string_view name) const;
  bool has_header(std::string_view name) const;
};

class Server {
public:
  // Starts serving at once on a thread of its own.
  Server();
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Scripts a route: `target` is a path, or a path with its query ("/a?b=1"), which then wins
  // over the bare path; a target ending in "*" serves every request that begins with the rest
  // and has no route of its own (the longest such prefix wins). A later call for the same target
  // replaces the earlier script.
  void add(std::string target, Answer answer);
  // A sequence of answers for successive requests; the last one repeats.
  void add_sequence(std::string target, std::vector<Answer> answers);
  // Adds the routes of a script document (tests/fake/README.md); relative body files are taken
  // from `base_dir`. Throws std::runtime_error on a malformed script.
  void load_script(const nlohmann::json& script, const std::filesystem::path& base_dir);

  int port() const { return port_; }
  // "http://127.0.0.1:PORT", without a trailing slash.
  std::string url() const;

  std::vector<RecordedRequest> requests() const;
  // The requests whose target is exactly `target`.
  std::vector<RecordedRequest> requests_to(std::string_view target) const;
  // The most requests that were being answered at the same time.
  int peak_in_flight() const;
  // How many distinct connections carried the requests so far.
  std::size_t connection_count() const;

  // Called for every request as it arrives (from a server thread), e.g. to log it.
  void on_request(std::function<void(const RecordedRequest&)> observer);

private:
  struct Route {
    std::vector<Answer> answers;
    std::size_t next = 0;
  };

  void handle(const httplib::Request& request, httplib::Response& response);
  // The "*" route with the longest prefix of `target`, or the end; the mutex is held.
  std::map<std::string, Route, std::less<>>::iterator prefix_route(std::string_view target);
  // Waits up to `duration` or until shutdown; false on shutdown.
  bool wait_for(std::chrono::milliseconds duration);

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable stopping_cv_;
  bool stopping_ = false;
  std::map<std::string, Route, std::less<>> routes_;
  std::vector<RecordedRequest> requests_;
  std::function<void(const RecordedRequest&)> observer_;
  int in_flight_ = 0;
  int peak_in_flight_ = 0;
};

} // namespace bramix::fake
