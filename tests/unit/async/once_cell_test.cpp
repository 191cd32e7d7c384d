/*
 * Tests OnceCell's asynchronous get_or_init on the runtime loop with concurrent callers, abandoned
 * runners and waiters, and a throwing initialiser. Each caller is built with ask, which hands the
 * cell its own initialiser carrying its own value, so the stored string shows whose initialiser
 * ran. Counter records how many initialisers started, which tells one shared initialisation from
 * repeated ones. Tasks are started by hand with launch and then polled with short sleeps, because
 * the test body must keep yielding to the loop while they wait on the cell.
 */
#include "platform/async/once_cell.hpp"
#include "platform/async/runtime.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace bramix::async {
namespace {

struct Counter {
  int runs = 0;
};

// Counts the run before the first suspension, so a runner that is later destroyed is still
// counted; the 20 ms sleep keeps the initialisation pending long enough for the other callers to
// queue behind it.
Task<std::string> slow_init(Counter* counter, std::string value) {
  counter->runs++;
  co_await sleep_for(std::chrono::milliseconds(20));
  co_return value;
}

// The lambda copies counter and value, so each caller's initialiser carries its own string into
// the cell.
Task<const std::string*> ask(OnceCell<std::string>* cell, Counter* counter, std::string value) {
  std::function<Task<std::string>()> init = [counter, value] { return slow_init(counter, value); };
  co_return co_await cell->get_or_init(std::move(init));
}

// Starts `task` at once on the loop; it runs on its own until it first suspends.
template <class T> void launch(Task<T>& task) {
  task.start();
}

TEST(OnceCell, ConcurrentCallersShareOneInitialisation) {
  OnceCell<std::string> cell;
  Counter counter;
  std::vector<const std::string*> got;
  run_main([&]() -> Task<int> {
    auto first = ask(&cell, &counter, "first");
    auto second = ask(&cell, &counter, "second");
    auto third = ask(&cell, &counter, "third");
    launch(first);
    launch(second);
    launch(third);
    // Sleeping between checks hands control back to the loop, which is what lets the initialiser's
    // timer fire and the queued waiters resume.
    while (!(first.done() && second.done() && third.done()))
      co_await sleep_for(std::chrono::milliseconds(5));
    // take_result is called only once all three report done.
    got = {first.take_result(), second.take_result(), third.take_result()};
    // A caller after the value exists gets it without running anything.
    got.push_back(co_await ask(&cell, &counter, "late"));
    co_return 0;
  });
  // One run and one shared address: second and third waited for first's initialisation, and the
  // late caller found the value already there. The value is "first" because first was launched
  // first and became the runner.
  EXPECT_EQ(counter.runs, 1);
  ASSERT_EQ(got.size(), 4u);
  for (const auto* p : got)
    EXPECT_EQ(p, got.front());
  EXPECT_EQ(*got.front(), "first");
  EXPECT_EQ(cell.get(), got.front());
}

TEST(OnceCell, AbandonedRunnerHandsOverToTheNextWaiter) {
  OnceCell<std::string> cell;
  Counter counter;
  const std::string* second_got = nullptr;
  const std::string* third_got = nullptr;
  run_main([&]() -> Task<int> {
    // Held by unique_ptr so it can be destroyed while its initialiser is still suspended.
    auto first = std::make_unique<Task<const std::string*>>(ask(&cell, &counter, "first"));
    auto second = ask(&cell, &counter, "second");
    auto third = ask(&cell, &counter, "third");
    launch(*first);
    launch(second);
    launch(third);
    // 5 ms into the 20 ms initialiser, first is the runner and second and third are queued
    // waiters.
    co_await sleep_for(std::chrono::milliseconds(5));
    first.reset(); // the runner is destroyed mid-initialisation
    while (!(second.done() && third.done()))
      co_await sleep_for(std::chrono::milliseconds(5));
    second_got = second.take_result();
    third_got = third.take_result();
    co_return 0;
  });
  // Two runs: first's, which was abandoned, and second's after it took over; third kept waiting
  // and gets second's value.
  EXPECT_EQ(counter.runs, 2);
  ASSERT_NE(second_got, nullptr);
  EXPECT_EQ(*second_got, "second");
  EXPECT_EQ(third_got, second_got);
}

TEST(OnceCell, DestroyedWaiterLeavesTheQueue) {
  OnceCell<std::string> cell;
  Counter counter;
  const std::string* third_got = nullptr;
  run_main([&]() -> Task<int> {
    auto first = ask(&cell, &counter, "first");
    auto second = std::make_unique<Task<const std::string*>>(ask(&cell, &counter, "second"));
    auto third = ask(&cell, &counter, "third");
    launch(first);
    launch(*second);
    launch(third);
    co_await sleep_for(std::chrono::milliseconds(5));
    second.reset(); // a waiter goes away; waking must skip it
    while (!(first.done() && third.done()))
      co_await sleep_for(std::chrono::milliseconds(5));
    (void)first.take_result();
    third_got = third.take_result();
    co_return 0;
  });
  // Only first's initialiser ran, and third still received its value although the waiter queued
  // ahead of it was destroyed.
  EXPECT_EQ(counter.runs, 1);
  ASSERT_NE(third_got, nullptr);
  EXPECT_EQ(*third_got, "first");
}

// Throws after suspending, so the error leaves a resumed coroutine rather than the call itself.
Task<int> throwing_init(Counter* counter) {
  counter->runs++;
  co_await sleep_for(std::chrono::milliseconds(1));
  throw std::runtime_error("boom");
}

TEST(OnceCell, FailedInitialiserLetsTheNextCallerTry) {
  OnceCell<int> cell;
  Counter counter;
  int value = 0;
  bool threw = false;
  run_main([&]() -> Task<int> {
    std::function<Task<int>()> bad = [&counter] { return throwing_init(&counter); };
    try {
      (void)co_await cell.get_or_init(bad);
    } catch (const std::runtime_error&) {
      threw = true;
    }
    // The failure left the cell empty, so this initialiser runs and its value is stored; counter
    // stays at 1 because good does not touch it.
    std::function<Task<int>()> good = []() -> Task<int> { co_return 42; };
    value = *co_await cell.get_or_init(good);
    co_return 0;
  });
  EXPECT_TRUE(threw);
  EXPECT_EQ(counter.runs, 1);
  EXPECT_EQ(value, 42);
}

} // namespace
} // namespace bramix::async
