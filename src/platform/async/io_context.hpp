#pragma once

#include <asio/io_context.hpp>

namespace bramix::async {

// The process-wide event loop; it runs on the main thread inside `run_main`.
asio::io_context& io_context();

} // namespace bramix::async
