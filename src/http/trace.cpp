/*
 * Keeps one process-wide trace state, created on the first call to any function here. The trace
 * file is opened at that point only if BRAMIX_HTTP_TRACE names one. Without a file, trace_id
 * returns 0 and trace writes nothing.
 */
#include "http/trace.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace bramix::http::detail {

namespace {

struct Trace {
  std::FILE* file = nullptr;
  // Taken when the state is first created, so timestamps count from the first call into tracing.
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  std::uint64_t next_id = 0;
};

Trace& state() {
  // Never destroyed: events may come during exit.
  static Trace* TRACE = [] {
    auto* trace = new Trace;
    if (const char* path = std::getenv("BRAMIX_HTTP_TRACE"); path != nullptr && *path != '\0')
      trace->file = std::fopen(path, "a");
    return trace;
  }();
  return *TRACE;
}

} // namespace

bool tracing() {
  return state().file != nullptr;
}

std::uint64_t trace_id() {
  Trace& t = state();
  // Numbers start at 1, so 0 can mean "not tracing", which callers test before tracing.
  return t.file == nullptr ? 0 : ++t.next_id;
}

void trace(std::string_view event, std::uint64_t transfer, std::string_view detail) {
  Trace& t = state();
  if (t.file == nullptr)
    return;
  auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                    std::chrono::steady_clock::now() - t.start)
                    .count();
  // %.*s bounds each string_view by its size, since it need not end with a null byte.
  std::fprintf(t.file, "%lld %.*s %llu %.*s\n", static_cast<long long>(micros),
               static_cast<int>(event.size()), event.data(),
               static_cast<unsigned long long>(transfer), static_cast<int>(detail.size()),
               detail.data());
  // Flushed after every line because the file is never closed.
  std::fflush(t.file);
}

} // namespace bramix::http::detail
