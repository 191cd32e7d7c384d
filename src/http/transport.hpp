#pragma once

#include "http/body.hpp"
#include "http/fetch.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bramix::http::detail {

// The limits of every request, in this one place. A request fails as a time-out when the
// connection is not made within `connect`, when no byte arrives for `stall` (the wait for the
// first byte of the answer included), or when the whole request takes longer than `deadline`,
// however steadily its bytes trickle in. A body that grows past `max_body` bytes once decoded
// (a compressed body is counted after decompression) ends the request too. For tests the
// environment variables BRAMIX_HTTP_CONNECT_TIMEOUT_MS, BRAMIX_HTTP_STALL_TIMEOUT_MS,
// BRAMIX_HTTP_DEADLINE_MS and BRAMIX_HTTP_MAX_BODY_BYTES override them.
struct Limits {
  std::chrono::milliseconds connect{10'000};
  std::chrono::milliseconds stall{30'000};
  std::chrono::milliseconds deadline{300'000};
  std::size_t max_body = std::size_t{256} << 20;
};
// Read from the environment on each call.
Limits limits();

// How the text of a deadline that passed begins.
inline constexpr std::string_view DEADLINE_TEXT = "request took longer than the deadline of ";

// Which limit of `Limits` ended a transfer, if one did.
enum class LimitHit : std::uint8_t { None, Deadline, MaxBody };

// Which answers' bodies are skipped (the transfer stops at their headers): none, those of 429
// and 5xx, or those of every status outside 2xx.
enum class BodyPolicy : std::uint8_t { Keep, SkipWhenRetryable, SkipUnlessSuccess };

// The raw outcome of one transfer.
struct Outcome {
  int curl_code = 0;
  // The transport's text when curl_code is not 0.
  std::string error;
  long status = 0;
  // The final answer's headers arrived in full.
  bool headers_complete = false;
  // The body was not read, as the BodyPolicy asked.
  bool body_skipped = false;
  LimitHit limit_hit = LimitHit::None;
  // The limit's own text when one was hit ("the deadline of 300 s passed").
  std::string limit_text;
  std::vector<Header> headers;
  Body body;
  // The transfer's number in the trace; 0 when not tracing.
  std::uint64_t trace_id = 0;
};

// One transfer on the process-wide multi handle; never throws.
async::Task<Outcome> perform(Request request, BodyPolicy policy);

// Whether the transfer produced an answer to act on: it succeeded, or its final headers arrived
// (a status other than 3xx, which would have been followed) and only the body failed.
bool has_answer(const Outcome& outcome);

// The error of a transfer that a limit ended, worded by the limit, or none. A deadline counts as
// a time-out for the retry rule.
std::optional<Error> limit_error(const Outcome& outcome);

// Runs `work` on a worker thread and resumes the caller on the event loop once it is done, so
// the loop goes on receiving and sending meanwhile. `work` must not touch the loop.
async::Task<> off_loop(std::function<void()> work);

// Ensures the process-wide transport exists; the error text when it cannot be made.
Result<> ensure_transport();

SendFailure classify(int curl_code);
// The cause text of a failed transfer: curl's text for the code, then any detail.
std::string failure_text(int curl_code, const std::string& detail);
// The code whose text begins `cause`, or -1.
int code_of_failure_text(const std::string& cause);

} // namespace bramix::http::detail
