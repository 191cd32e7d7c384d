/*
 * A move-only handle to a lazily started coroutine frame that it owns and destroys. Awaiting a
 * Task records the awaiting coroutine as its continuation and jumps into the task. At its end the
 * task jumps straight back to that continuation while its frame stays suspended, so `done()` holds
 * and the value or caught exception can still be taken from the promise. The runtime instead uses
 * `start` and `take_result`.
 */
#pragma once

#include <coroutine>
#include <exception>
#include <optional>
#include <utility>

namespace bramix::async {

template <class T = void> class Task;

namespace detail {

struct PromiseBase {
  // A task started with no awaiter ends by resuming the no-op coroutine, so it simply stays
  // suspended at its end.
  std::coroutine_handle<> continuation = std::noop_coroutine();
  std::exception_ptr exception;

  std::suspend_always initial_suspend() noexcept { return {}; }

  struct FinalAwaiter {
    bool await_ready() noexcept { return false; }
    // Never ready, so the frame outlives its body. Returning the continuation resumes the awaiter
    // without growing the stack.
    template <class P> std::coroutine_handle<> await_suspend(std::coroutine_handle<P> h) noexcept {
      return h.promise().continuation;
    }
    void await_resume() noexcept {}
  };
  FinalAwaiter final_suspend() noexcept { return {}; }
  void unhandled_exception() noexcept { exception = std::current_exception(); }
  void rethrow_if_failed() {
    if (exception)
      std::rethrow_exception(exception);
  }
};

template <class T> struct Promise : PromiseBase {
  std::optional<T> value;
  Task<T> get_return_object() noexcept;
  template <class U> void return_value(U&& v) { value.emplace(std::forward<U>(v)); }
  // The value is moved out, so it can be taken once. After an exception `value` is empty, which is
  // why the rethrow comes first.
  T take() {
    rethrow_if_failed();
    return std::move(*value);
  }
};

template <> struct Promise<void> : PromiseBase {
  Task<void> get_return_object() noexcept;
  void return_void() noexcept {}
  void take() { rethrow_if_failed(); }
};

} // namespace detail

// A lazily started coroutine: nothing runs until it is awaited (or started by the runtime).
// Everything runs on the one event-loop thread, so resumption needs no locking.
template <class T> class [[nodiscard]] Task {
public:
  using promise_type = detail::Promise<T>;
  using Handle = std::coroutine_handle<promise_type>;

  Task() = default;
  explicit Task(Handle h) : handle_(h) {}
  Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  Task& operator=(Task&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, {});
    }
    return *this;
  }
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  ~Task() { reset(); }

  bool valid() const { return static_cast<bool>(handle_); }
  bool done() const { return handle_ && handle_.done(); }

  // The awaiter copies the handle but does not own it. The Task must therefore outlive the await,
  // as a temporary does until the end of its full expression.
  auto operator co_await() && noexcept {
    struct Awaiter {
      Handle handle;
      bool await_ready() noexcept { return false; }
      // Because of `initial_suspend`, returning the handle here is what first runs the task's
      // body.
      std::coroutine_handle<> await_suspend(std::coroutine_handle<> awaiting) noexcept {
        handle.promise().continuation = awaiting;
        return handle;
      }
      T await_resume() { return handle.promise().take(); }
    };
    return Awaiter{handle_};
  }

  // For the runtime: start without an awaiting coroutine, resuming `continuation` at the end.
  void start(std::coroutine_handle<> continuation = std::noop_coroutine()) {
    handle_.promise().continuation = continuation;
    handle_.resume();
  }
  // For the runtime: the result of a finished task.
  T take_result() { return handle_.promise().take(); }

private:
  void reset() {
    if (handle_)
      handle_.destroy();
    handle_ = {};
  }
  Handle handle_;
};

namespace detail {
template <class T> Task<T> Promise<T>::get_return_object() noexcept {
  return Task<T>(std::coroutine_handle<Promise<T>>::from_promise(*this));
}
inline Task<void> Promise<void>::get_return_object() noexcept {
  return Task<void>(std::coroutine_handle<Promise<void>>::from_promise(*this));
}
} // namespace detail

} // namespace bramix::async
