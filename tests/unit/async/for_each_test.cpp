#include "platform/async/for_each.hpp"
#include "platform/async/runtime.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace bramix::async {
namespace {

struct Probe {
  int in_flight = 0;
  int peak = 0;
  std::vector<int> started;
};

Task<int> delayed(Probe* probe, int value) {
  probe->started.push_back(value);
  probe->peak = std::max(probe->peak, ++probe->in_flight);
  co_await sleep_for(std::chrono::milliseconds(value));
  probe->in_flight--;
  co_return value;
}

TEST(ForEachBounded, LimitsInFlightAndReturnsInCompletionOrder) {
  Probe probe;
  std::vector<int> order;
  int code = run_main([&]() -> Task<int> {
    std::vector<int> items = {60, 5, 20, 1};
    std::function<Task<int>(int)> fn = [&probe](int v) { return delayed(&probe, v); };
    order = co_await for_each_bounded<int, int>(std::move(items), 2, fn);
    co_return 7;
  });
  EXPECT_EQ(code, 7);
  EXPECT_EQ(probe.peak, 2);
  EXPECT_EQ(probe.started, (std::vector<int>{60, 5, 20, 1}));
  // 5 ends first and frees a slot for 20, whose end frees one for 1; 60 ends last.
  EXPECT_EQ(order, (std::vector<int>{5, 20, 1, 60}));
}

TEST(ForEachBounded, LimitOfOneKeepsListOrderAndEmptyListFinishes) {
  Probe probe;
  std::vector<int> order;
  std::vector<int> none;
  run_main([&]() -> Task<int> {
    std::function<Task<int>(int)> fn = [&probe](int v) { return delayed(&probe, v); };
    std::vector<int> items = {3, 1, 2};
    order = co_await for_each_bounded<int, int>(std::move(items), 1, fn);
    none = co_await for_each_bounded<int, int>(std::vector<int>{}, 4, fn);
    co_return 0;
  });
  EXPECT_EQ(order, (std::vector<int>{3, 1, 2}));
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(probe.peak, 1);
}

} // namespace
} // namespace bramix::async
