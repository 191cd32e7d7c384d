#pragma once

#include "http/body.hpp"
#include "http/client.hpp"
#include "platform/async/task.hpp"
#include "platform/error.hpp"
#include "platform/json/record.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace bramix::http {

// A ready GET request: the client's settings, the URL and any headers of its own.
struct Request {
  Client client;
  std::string url;
  std::vector<Header> headers;
};

// A received response; header names as the server sent them, in order.
struct Response {
  long status = 0;
  std::vector<Header> headers;
  std::string body;
};

// How a send failed: the retry rule retries time-outs and connection failures.
enum class SendFailure : std::uint8_t { Timeout, Connect, Other };

// One GET, one attempt, no retry. On a transport failure the error is "request failed" with the
// transport's text as its cause; `send_failure` reads its class back.
async::Task<Result<Response>> send(Request request);

// The class of an error that `send` returned (Other for any other error).
SendFailure send_failure(const Error& error);

// The status's number and standard reason phrase ("404 Not Found"), with "<unknown status code>"
// in place of the phrase for a number that has none.
std::string status_display(long status);

// The value of the first header named `name` (compared without regard to ASCII case), or empty.
std::string header_value(const std::vector<Header>& headers, std::string_view name);

// The body as text, decoded by the charset the response declares (UTF-8 when none).
std::string body_text(const Response& response);

// Whether an answer (its status and headers) ends a fetch at once, unretried, with its status
// error: a refusal that a retry would only repeat.
using FinalAnswer = std::function<bool(long status, const std::vector<Header>& headers)>;

// Asked before and after every wait for a retry: true ends the fetch with the failure at hand,
// as the service is known to refuse or not to answer for the rest of the run.
using GiveUp = std::function<bool()>;

// When `error` (of `send` or of the JSON fetch) says that no answer came at all, the transport's
// reason: the name was not resolved, the connection was refused or reset, TLS failed, or the
// connect time-out, the stall limit or the deadline was hit. None for any other error, an
// answer's status or body included.
std::optional<std::string> no_answer_reason(const Error& error);

namespace detail {
struct Outcome;
// The reason of a transfer that got no answer at all, as above; none when it got one.
std::optional<std::string> no_answer_reason(const Outcome& outcome);
// Everything of the JSON fetch but the decoding: the body of a 2xx answer, or the error.
// `transfer` receives the trace number of the last attempt.
async::Task<Result<Body>> fetch_json_body(std::function<Request()> make_request,
                                          std::uint64_t& transfer, FinalAnswer is_final = {},
                                          GiveUp give_up = {});
// Bodies from this size on are decoded on a worker thread; smaller ones cost less than the
// hand-over.
inline constexpr std::size_t DECODE_OFF_LOOP_FROM = std::size_t{256} << 10;
// Runs `work` on a worker thread, resuming on the event loop when it is done.
async::Task<> decode_off_loop(std::function<void()> work);
// Records in the trace that the body of `transfer` is decoded.
void trace_decoded(std::uint64_t transfer);
} // namespace detail

// A decoding of a whole body into T.
template <class T> using Decode = Result<T> (*)(json::Padded);

namespace detail {
// The failure when a body cannot be made whole for want of memory.
Error body_memory_error(std::size_t size);
// Decodes the body where it lies (it keeps the decoder's padding after its end).
template <class T> Result<T> decode_body(const Body& body, Decode<T> decode) {
  Body::Flat flat = body.flat();
  if (flat.data == nullptr)
    return std::unexpected(body_memory_error(body.size()));
  return decode(json::Padded{flat.data, flat.size, flat.padded_size});
}
} // namespace detail

// As below, with the caller's decoding of the body, `is_final` asked of every answer that is
// not 2xx, and `give_up` of every retry.
template <class T>
async::Task<Result<T>> get_json_with_retries(std::function<Request()> make_request,
                                             Decode<T> decode, FinalAnswer is_final = {},
                                             GiveUp give_up = {}) {
  std::uint64_t transfer = 0;
  Result<Body> body = co_await detail::fetch_json_body(std::move(make_request), transfer,
                                                       std::move(is_final), std::move(give_up));
  if (!body)
    co_return std::unexpected(std::move(body.error()));
  // A large body is decoded off the loop, which meanwhile receives the other answers and sends
  // new requests; it is made whole on the thread that decodes it.
  std::optional<Result<T>> record;
  std::function<void()> work = [&record, decode, &body = *body] {
    record.emplace(detail::decode_body(body, decode));
  };
  if (body->size() < detail::DECODE_OFF_LOOP_FROM)
    work();
  else
    co_await detail::decode_off_loop(std::move(work));
  detail::trace_decoded(transfer);
  if (!*record)
    co_return std::unexpected(std::move(record->error()).context("failed to parse JSON response"));
  co_return std::move(**record);
}

// A GET of a JSON document with up to three attempts: time-outs, connection failures, 429 and
// 5xx are retried after 250 ms and then 500 ms. Errors: "request failed" (cause: the transport's
// text), "request failed with status {status}: {body}", "failed to parse JSON response" (cause:
// the read or decoding error), and the texts of the limits of every request (transport.hpp):
// "request took longer than the deadline of {}" (a time-out, retried like one) and "response
// body is larger than the limit of {}". `make_request` is called once for every attempt.
// With g++ 12, name the request maker before awaiting: a lambda or braced temporary inside a
// co_await expression is destroyed twice (`auto make = [..] {..}; co_await get_json...(make);`).
template <class T>
async::Task<Result<T>> get_json_with_retries(std::function<Request()> make_request) {
  Decode<T> decode = [](json::Padded document) { return json::decode<T>(document); };
  co_return co_await get_json_with_retries<T>(std::move(make_request), decode);
}

} // namespace bramix::http
