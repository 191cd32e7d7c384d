/*
 * Sends requests through the transport and turns what comes back into responses, errors and retry
 * decisions. send makes one attempt and returns any answered status as a Response. fetch_json_body
 * retries up to MAX_ATTEMPTS times with growing pauses and returns the body only for a 2xx status.
 * The Error helpers read back errors built by request_failed, whose second chain entry is curl's
 * failure text, to tell whether a request got no answer at all.
 */
#include "http/fetch.hpp"

#include "http/charset.hpp"
#include "http/trace.hpp"
#include "http/transport.hpp"
#include "platform/async/runtime.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>

namespace bramix::http {

namespace {

constexpr int MAX_ATTEMPTS = 3;

const char* reason_phrase(long status) {
  switch (status) {
  case 100:
    return "Continue";
  case 101:
    return "Switching Protocols";
  case 102:
    return "Processing";
  case 200:
    return "OK";
  case 201:
    return "Created";
  case 202:
    return "Accepted";
  case 203:
    return "Non-Authoritative Information";
  case 204:
    return "No Content";
  case 205:
    return "Reset Content";
  case 206:
    return "Partial Content";
  case 207:
    return "Multi-Status";
  case 208:
    return "Already Reported";
  case 226:
    return "IM Used";
  case 300:
    return "Multiple Choices";
  case 301:
    return "Moved Permanently";
  case 302:
    return "Found";
  case 303:
    return "See Other";
  case 304:
    return "Not Modified";
  case 305:
    return "Use Proxy";
  case 307:
    return "Temporary Redirect";
  case 308:
    return "Permanent Redirect";
  case 400:
    return "Bad Request";
  case 401:
    return "Unauthorized";
  case 402:
    return "Payment Required";
  case 403:
    return "Forbidden";
  case 404:
    return "Not Found";
  case 405:
    return "Method Not Allowed";
  case 406:
    return "Not Acceptable";
  case 407:
    return "Proxy Authentication Required";
  case 408:
    return "Request Timeout";
  case 409:
    return "Conflict";
  case 410:
    return "Gone";
  case 411:
    return "Length Required";
  case 412:
    return "Precondition Failed";
  case 413:
    return "Payload Too Large";
  case 414:
    return "URI Too Long";
  case 415:
    return "Unsupported Media Type";
  case 416:
    return "Range Not Satisfiable";
  case 417:
    return "Expectation Failed";
  case 418:
    return "I'm a teapot";
  case 421:
    return "Misdirected Request";
  case 422:
    return "Unprocessable Entity";
  case 423:
    return "Locked";
  case 424:
    return "Failed Dependency";
  case 426:
    return "Upgrade Required";
  case 428:
    return "Precondition Required";
  case 429:
    return "Too Many Requests";
  case 431:
    return "Request Header Fields Too Large";
  case 451:
    return "Unavailable For Legal Reasons";
  case 500:
    return "Internal Server Error";
  case 501:
    return "Not Implemented";
  case 502:
    return "Bad Gateway";
  case 503:
    return "Service Unavailable";
  case 504:
    return "Gateway Timeout";
  case 505:
    return "HTTP Version Not Supported";
  case 506:
    return "Variant Also Negotiates";
  case 507:
    return "Insufficient Storage";
  case 508:
    return "Loop Detected";
  case 510:
    return "Not Extended";
  case 511:
    return "Network Authentication Required";
  default:
    return nullptr;
  }
}

// 429 and every 5xx status may be retried; any other status is taken as final.
bool is_retryable_status(long status) {
  return status == 429 || (status >= 500 && status <= 599);
}

Error request_failed(const std::string& cause) {
  return Error(cause).context("request failed");
}

// Whether a transfer that failed with this code got no answer at all: a time-out, a connection
// failure, or a certificate that does not verify (no request to that host can get an answer
// either, though curl does not class it as a connection failure).
bool is_no_answer_code(int curl_code) {
  return detail::classify(curl_code) != SendFailure::Other ||
         curl_code == CURLE_PEER_FAILED_VERIFICATION;
}

// The code of a transfer's failure text, as `detail::code_of_failure_text` reads it, or the
// certificate failure.
int code_of_cause(const std::string& cause) {
  std::string_view text = curl_easy_strerror(CURLE_PEER_FAILED_VERIFICATION);
  // The certificate failure matches curl's own text for that code, either alone or followed by ":
  // " and more detail; any other text goes to code_of_failure_text.
  if (cause == text || (cause.starts_with(text) && cause.substr(text.size(), 2) == ": "))
    return CURLE_PEER_FAILED_VERIFICATION;
  return detail::code_of_failure_text(cause);
}

std::string outcome_text(const detail::Outcome& outcome) {
  if (outcome.curl_code != 0)
    return {}; // the body could not be read in full
  return decode_text(outcome.body.to_string(),
                     charset_of(header_value(outcome.headers, "content-type")));
}

} // namespace

std::string status_display(long status) {
  const char* phrase = reason_phrase(status);
  // Always three digits, zero-padded: 404 gives "404 Not Found", and 42 gives "042 <unknown status
  // code>".
  return fmt::format("{:03} {}", status, phrase != nullptr ? phrase : "<unknown status code>");
}

// Names compare case-insensitively over ASCII only. The first matching header wins, and a missing
// header gives the same empty string as an empty value.
std::string header_value(const std::vector<Header>& headers, std::string_view name) {
  auto same = [](std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
      auto low = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
      return low(x) == low(y);
    });
  };
  for (const Header& header : headers)
    if (same(header.first, name))
      return header.second;
  return {};
}

std::string body_text(const Response& response) {
  return decode_text(response.body, charset_of(header_value(response.headers, "content-type")));
}

std::optional<std::string> no_answer_reason(const Error& error) {
  // A deadline error carries its reason in its own message. Any other failure must have the shape
  // request_failed gives, with the outer message "request failed" and curl's text next in the
  // chain.
  if (error.message().starts_with(detail::DEADLINE_TEXT))
    return error.message();
  if (error.message() != "request failed" || error.chain().size() < 2)
    return std::nullopt;
  const std::string& cause = error.chain()[1];
  if (!is_no_answer_code(code_of_cause(cause)))
    return std::nullopt;
  return cause;
}

SendFailure send_failure(const Error& error) {
  if (error.message().starts_with(detail::DEADLINE_TEXT))
    return SendFailure::Timeout;
  if (error.message() != "request failed" || error.chain().size() < 2)
    return SendFailure::Other;
  return detail::classify(detail::code_of_failure_text(error.chain()[1]));
}

async::Task<Result<Response>> send(Request request) {
  detail::Outcome outcome = co_await detail::perform(std::move(request), detail::BodyPolicy::Keep);
  // A limit hit is checked before the curl code. Any answered status, 4xx and 5xx included, comes
  // back as a Response rather than an error.
  if (auto limit = detail::limit_error(outcome))
    co_return std::unexpected(std::move(*limit));
  if (outcome.curl_code != 0)
    co_return std::unexpected(request_failed(outcome.error));
  co_return Response{outcome.status, std::move(outcome.headers), outcome.body.to_string()};
}

namespace detail {

std::optional<std::string> no_answer_reason(const Outcome& outcome) {
  if (has_answer(outcome) || outcome.limit_hit == LimitHit::MaxBody)
    return std::nullopt;
  if (!is_no_answer_code(outcome.curl_code))
    return std::nullopt;
  return outcome.error;
}

async::Task<> decode_off_loop(std::function<void()> work) {
  co_await off_loop(std::move(work));
}

Error body_memory_error(std::size_t size) {
  return Error(fmt::format("not enough memory to decode a body of {} bytes", size));
}

void trace_decoded(std::uint64_t transfer) {
  // Zero means the transfer has no trace id, so nothing is traced.
  if (transfer != 0)
    trace("decoded", transfer);
}

async::Task<Result<Body>> fetch_json_body(std::function<Request()> make_request,
                                          std::uint64_t& transfer, FinalAnswer is_final,
                                          GiveUp give_up) {
  auto gave_up = [&give_up] { return give_up && give_up(); };
  for (int attempt = 0; attempt < MAX_ATTEMPTS; ++attempt) {
    bool last = attempt == MAX_ATTEMPTS - 1;
    // Earlier attempts let the transport skip the body of a retryable answer, which a retry would
    // discard; the last attempt keeps it so the error can quote it.
    Outcome outcome =
        co_await perform(make_request(), last ? BodyPolicy::Keep : BodyPolicy::SkipWhenRetryable);
    // Written on every attempt, so the caller ends up with the id of the last transfer made.
    transfer = outcome.trace_id;
    Result<Body> result = std::unexpected(Error("request failed"));
    bool retry = false;
    if (auto limit = limit_error(outcome)) {
      // Of the limits, only a deadline hit is retried.
      retry = outcome.limit_hit == LimitHit::Deadline;
      result = std::unexpected(std::move(*limit));
    } else if (!has_answer(outcome)) {
      // Only the failure kinds classify sets apart from Other, such as a time-out, are retried.
      retry = classify(outcome.curl_code) != SendFailure::Other;
      result = std::unexpected(request_failed(outcome.error));
    } else if (outcome.status >= 200 && outcome.status <= 299) {
      // An answered 2xx whose transfer still failed is returned as an error at once, with no
      // retry.
      if (outcome.curl_code != 0)
        co_return std::unexpected(Error(outcome.error).context("failed to parse JSON response"));
      co_return std::move(outcome.body);
    } else {
      // The caller's is_final can mark a 429 or 5xx answer as not worth repeating, judging by its
      // status and headers.
      bool final = is_final && is_final(outcome.status, outcome.headers);
      retry = is_retryable_status(outcome.status) && !final;
      result = fail(fmt::format("request failed with status {}: {}", status_display(outcome.status),
                                outcome_text(outcome)));
    }
    // The last attempt returns what it got without pausing, and give_up is checked both before and
    // after each pause.
    if (!retry || last || gave_up())
      co_return result;
    // Pauses grow linearly: 250 ms after the first attempt and 500 ms after the second.
    co_await async::sleep_for(std::chrono::milliseconds(250 * (attempt + 1)));
    if (gave_up())
      co_return result;
  }
  co_return fail("request failed"); // not reached: the last attempt always returns
}

} // namespace detail

} // namespace bramix::http
