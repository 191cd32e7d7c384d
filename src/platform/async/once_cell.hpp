#pragma once

#include "platform/async/task.hpp"

#include <algorithm>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace bramix::async {

namespace detail {
// Runs `job` later on the event loop, after the current handler has returned.
void defer_to_loop(std::function<void()> job);
} // namespace detail

// A value computed at most once, on first demand, by an asynchronous initialiser. The first
// caller runs its initialiser; callers that arrive meanwhile wait for it and get the same value.
// If the running caller is destroyed before its initialiser finished (or the initialiser throws),
// the next waiting or later caller runs its own initialiser instead. Single-threaded (the loop).
template <class T> class OnceCell {
public:
  OnceCell() : state_(std::make_shared<State>()) {}
  OnceCell(const OnceCell&) = delete;
  OnceCell& operator=(const OnceCell&) = delete;

  // The value, running `init` when no value exists and no other caller is computing it. The
  // pointer stays valid as long as the cell does.
  Task<const T*> get_or_init(std::function<Task<T>()> init) {
    std::shared_ptr<State> state = state_;
    while (!state->value) {
      // Each turn awaits a coroutine of its own. With the awaiter and the runner's guard as
      // locals of this loop, g++ 12 code let a woken waiter read a corrupted `state` (eight
      // concurrent Cargo analyses on one cell: wrong pointers, crashes, valgrind reports).
      if (state->running)
        co_await wait_turn(state);
      else
        co_await run_init(state, init);
    }
    co_return &*state->value;
  }

  // The value when it has been computed; null otherwise.
  const T* get() const { return state_->value ? &*state_->value : nullptr; }

private:
  struct Waiter;

  struct State : std::enable_shared_from_this<State> {
    std::optional<T> value;
    bool running = false;
    std::vector<Waiter*> waiters; // in arrival order
    bool wake_queued = false;

    // Resumes waiters on the loop, one after another, until one of them starts the
    // initialiser again (after an abandonment) or none is left.
    void wake() {
      if (wake_queued || waiters.empty())
        return;
      wake_queued = true;
      detail::defer_to_loop([self = this->shared_from_this()] {
        self->wake_queued = false;
        while (!self->waiters.empty() && !self->running) {
          Waiter* next = self->waiters.front();
          self->waiters.erase(self->waiters.begin());
          next->registered = false;
          next->handle.resume();
        }
      });
    }
  };

  // Suspends a caller until the running initialiser ends; leaves the queue if destroyed first.
  struct Waiter {
    std::shared_ptr<State> state;
    std::coroutine_handle<> handle;
    bool registered = false;

    Waiter(std::shared_ptr<State> s) : state(std::move(s)) {}
    Waiter(const Waiter&) = delete;
    Waiter& operator=(const Waiter&) = delete;
    ~Waiter() {
      if (registered) {
        auto& list = state->waiters;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
      }
    }
    bool await_ready() const noexcept { return state->value || !state->running; }
    void await_suspend(std::coroutine_handle<> h) {
      handle = h;
      registered = true;
      state->waiters.push_back(this);
    }
    void await_resume() const noexcept {}
  };

  // Suspends until the running initialiser ends.
  static Task<> wait_turn(std::shared_ptr<State> state) {
    Waiter waiter{std::move(state)};
    co_await waiter;
  }

  // Runs the initialiser as the one runner and stores its value.
  static Task<> run_init(std::shared_ptr<State> state, const std::function<Task<T>()>& init) {
    RunnerGuard guard{state};
    state->running = true;
    Task<T> pending = init();
    T value = co_await std::move(pending);
    state->value.emplace(std::move(value));
  }

  // Ends the running state whether the initialiser finished, threw or was abandoned.
  struct RunnerGuard {
    std::shared_ptr<State> state;
    ~RunnerGuard() {
      state->running = false;
      state->wake();
    }
  };

  std::shared_ptr<State> state_;
};

} // namespace bramix::async
