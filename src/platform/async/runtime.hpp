#pragma once

#include "platform/async/task.hpp"

#include <chrono>
#include <functional>

namespace bramix::async {

// Builds the runtime and drives `body` to completion on the event loop of this thread. When the
// runtime cannot be built it writes "Failed building the Runtime: {reason}" to standard error and
// returns 101; otherwise the body's value.
int run_main(const std::function<Task<int>()>& body);

// Waits on a timer of the event loop; other work goes on meanwhile.
Task<> sleep_for(std::chrono::milliseconds duration);

} // namespace bramix::async
