#include "platform/async/runtime.hpp"
#include "platform/async/task.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

namespace bramix::async {
namespace {

using std::chrono::milliseconds;

Task<> sleep_then_set(milliseconds duration, bool* flag) {
  co_await sleep_for(duration);
  *flag = true;
}

Task<> sleep_then_destroy(milliseconds duration, std::unique_ptr<Task<>>* victim) {
  co_await sleep_for(duration);
  victim->reset();
}

// Two sleeps whose timers both fire in one turn of the loop: the first to run destroys the
// other, whose completion is already queued. It must not resume the destroyed coroutine.
TEST(SleepFor, ASleeperDestroyedAfterItsTimerFiredIsNotResumed) {
  bool victim_resumed = false;
  int code = run_main([&]() -> Task<int> {
    std::unique_ptr<Task<>> victim;
    Task<> killer = sleep_then_destroy(milliseconds(1), &victim);
    victim = std::make_unique<Task<>>(sleep_then_set(milliseconds(2), &victim_resumed));
    killer.start();
    victim->start();
    // Both timers expire before the loop looks again, so both completions are queued together.
    std::this_thread::sleep_for(milliseconds(20));
    while (!killer.done())
      co_await sleep_for(milliseconds(5));
    co_return 0;
  });
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(victim_resumed);
}

} // namespace
} // namespace bramix::async
