/*
 * Posts deferred jobs onto the process-wide event loop, so they run after the current handler.
 */
#include "platform/async/once_cell.hpp"

#include "platform/async/io_context.hpp"

#include <asio/post.hpp>

namespace bramix::async::detail {

void defer_to_loop(std::function<void()> job) {
  asio::post(io_context(), std::move(job));
}

} // namespace bramix::async::detail
