#pragma once

#include "http/body.hpp"
#include "http/fetch.hpp"

#include <chrono>
#include <string>
#include <vector>

namespace bramix::http::detail {

// The time limits of every request, in this one place. A request fails as a time-out when the
// connection is not made within `connect` or when no byte arrives for `stall` (the wait for the
// first byte of the answer included). There is no limit on a transfer that keeps moving, so a
// large document on a slow link still arrives. For tests the environment variables
// BRAMIX_HTTP_CONNECT_TIMEOUT_MS and BRAMIX_HTTP_STALL_TIMEOUT_MS override them.
struct Timeouts {
  std::chrono::milliseconds connect{10'000};
  std::chrono::milliseconds stall{30'000};
};
// Read from the environment on each call.
Timeouts timeouts();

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
  std::vector<Header> headers;
  Body body;
};

// One transfer on the process-wide multi handle; never throws.
async::Task<Outcome> perform(Request request, BodyPolicy policy);

// Whether the transfer produced an answer to act on: it succeeded, or its final headers arrived
// (a status other than 3xx, which would have been followed) and only the body failed.
bool has_answer(const Outcome& outcome);

// Ensures the process-wide transport exists; the error text when it cannot be made.
Result<> ensure_transport();

SendFailure classify(int curl_code);
// The cause text of a failed transfer: curl's text for the code, then any detail.
std::string failure_text(int curl_code, const std::string& detail);
// The code whose text begins `cause`, or -1.
int code_of_failure_text(const std::string& cause);

} // namespace bramix::http::detail
