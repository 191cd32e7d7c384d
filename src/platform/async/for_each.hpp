#pragma once

#include "platform/async/task.hpp"

#include <coroutine>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

namespace bramix::async {

namespace detail {
// A coroutine that starts at once and frees itself when it ends.
struct Detached {
  struct promise_type {
    Detached get_return_object() noexcept { return {}; }
    std::suspend_never initial_suspend() noexcept { return {}; }
    std::suspend_never final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    void unhandled_exception() noexcept { std::terminate(); }
  };
};
} // namespace detail

// Runs `fn` over `items` with at most `limit` (at least 1) in flight: the first `limit` start
// together and each time one finishes the next in list order starts. Results come back in
// completion order; `on_each` sees each result as it arrives.
template <class In, class Out>
Task<std::vector<Out>> for_each_bounded(std::vector<In> items, std::size_t limit,
                                        std::function<Task<Out>(In)> fn,
                                        std::function<void(const Out&)> on_each = {}) {
  struct State {
    std::vector<In> items;
    std::function<Task<Out>(In)> fn;
    std::function<void(const Out&)> on_each;
    std::vector<Out> results;
    std::size_t limit = 1;
    std::size_t next = 0;
    std::size_t in_flight = 0;
    // A loop is starting items further up this stack.
    bool starting = false;
    std::coroutine_handle<> waiter;
    bool finished() const { return next == items.size() && in_flight == 0; }
  };
  auto state = std::make_shared<State>();
  state->items = std::move(items);
  state->fn = std::move(fn);
  state->on_each = std::move(on_each);
  state->limit = limit == 0 ? 1 : limit;
  state->results.reserve(state->items.size());

  struct Launcher {
    static detail::Detached run(std::shared_ptr<State> s, std::size_t index) {
      Out out = co_await s->fn(std::move(s->items[index]));
      s->in_flight--;
      if (s->on_each)
        s->on_each(out);
      s->results.push_back(std::move(out));
      more(s);
    }
    // Starts items while slots are free. An item that ends without suspending ends inside the
    // loop's call to `run`; it only frees its slot and the loop goes on, so the stack stays flat
    // however many such items follow one another. Only an item resumed from the event loop runs
    // the loop itself.
    static void more(const std::shared_ptr<State>& s) {
      if (s->starting)
        return;
      s->starting = true;
      while (s->in_flight < s->limit && s->next < s->items.size()) {
        s->in_flight++;
        run(s, s->next++);
      }
      s->starting = false;
      if (s->finished()) {
        if (auto w = std::exchange(s->waiter, {}))
          w.resume();
      }
    }
  };

  struct AllDone {
    State* s;
    bool await_ready() const noexcept { return s->finished(); }
    void await_suspend(std::coroutine_handle<> h) noexcept { s->waiter = h; }
    void await_resume() const noexcept {}
  };

  Launcher::more(state);
  co_await AllDone{state.get()};
  co_return std::move(state->results);
}

} // namespace bramix::async
