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

Task<int> at_once(int value) {
  co_return value;
}

TEST(ForEachBounded, ItemsThatEndWithoutSuspendingKeepTheStackFlat) {
  // Far more items than stack frames fit in a thread's stack, were each started inside the
  // one before it.
  constexpr int COUNT = 1'000'000;
  std::vector<int> items(COUNT);
  for (int i = 0; i < COUNT; ++i)
    items[static_cast<std::size_t>(i)] = i;
  std::vector<int> order;
  std::size_t seen = 0;
  run_main([&]() -> Task<int> {
    std::function<Task<int>(int)> fn = at_once;
    std::function<void(const int&)> count = [&seen](const int&) { ++seen; };
    order = co_await for_each_bounded<int, int>(std::move(items), 8, fn, count);
    co_return 0;
  });
  ASSERT_EQ(order.size(), std::size_t{COUNT});
  EXPECT_EQ(seen, std::size_t{COUNT});
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
}

// An item that sleeps `delays[index]` ms, or ends at once for 0.
Task<int> maybe_delayed(Probe* probe, const std::vector<int>* delays, int index) {
  probe->started.push_back(index);
  probe->peak = std::max(probe->peak, ++probe->in_flight);
  int delay = (*delays)[static_cast<std::size_t>(index)];
  if (delay > 0)
    co_await sleep_for(std::chrono::milliseconds(delay));
  probe->in_flight--;
  co_return index;
}

TEST(ForEachBounded, MixedItemsKeepTheLimitListOrderAndCompletionOrder) {
  struct Case {
    std::vector<int> delays;
    std::size_t limit;
    std::vector<int> completed;
  };
  const std::vector<Case> cases = {
      // 0, 3 and 5 hold the slots after the first pass; 3's end at 20 ms starts 6, which ends at
      // once, and 7, which fills the slots again until its end at 40 ms lets 8 in.
      {{200, 0, 0, 20, 0, 100, 0, 20, 0}, 3, {1, 2, 4, 3, 6, 7, 8, 5, 0}},
      // The last items end at once inside the loop that the first one's late end runs.
      {{20, 0, 0}, 1, {0, 1, 2}},
      {{0, 0, 30, 0}, 2, {0, 1, 3, 2}},
  };
  for (const Case& c : cases) {
    Probe probe;
    std::vector<int> order;
    std::vector<int> reported;
    std::vector<int> items(c.delays.size());
    for (std::size_t i = 0; i < items.size(); ++i)
      items[i] = static_cast<int>(i);
    run_main([&]() -> Task<int> {
      std::function<Task<int>(int)> fn = [&probe, &c](int i) {
        return maybe_delayed(&probe, &c.delays, i);
      };
      std::function<void(const int&)> report = [&reported](const int& i) { reported.push_back(i); };
      order = co_await for_each_bounded<int, int>(std::move(items), c.limit, fn, report);
      co_return 0;
    });
    std::vector<int> in_list_order(c.delays.size());
    for (std::size_t i = 0; i < in_list_order.size(); ++i)
      in_list_order[i] = static_cast<int>(i);
    EXPECT_EQ(probe.started, in_list_order);
    EXPECT_EQ(probe.peak, static_cast<int>(c.limit));
    EXPECT_EQ(order, c.completed);
    EXPECT_EQ(reported, c.completed);
  }
}

} // namespace
} // namespace bramix::async
