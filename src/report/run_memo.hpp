#pragma once

#include "platform/async/once_cell.hpp"
#include "platform/async/task.hpp"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

namespace bramix::report {

// Yes-or-no answers remembered for the rest of the run, one question asked at a time per key: a
// caller that arrives while the same question is being asked waits for that answer. An unknown
// answer (a failed query) is not remembered, so the next caller asks again.
template <class Key> class RunMemo {
public:
  using Ask = std::function<async::Task<std::optional<bool>>()>;

  async::Task<std::optional<bool>> get(Key key, Ask ask) {
    std::shared_ptr<async::OnceCell<bool>>& slot = cells_[key];
    if (!slot)
      slot = std::make_shared<async::OnceCell<bool>>();
    std::shared_ptr<async::OnceCell<bool>> cell = slot;
    std::function<async::Task<bool>()> init = [ask = std::move(ask)]() -> async::Task<bool> {
      std::optional<bool> answer = co_await ask();
      if (!answer)
        throw Unknown{};
      co_return *answer;
    };
    try {
      const bool* answer = co_await cell->get_or_init(std::move(init));
      co_return *answer;
    } catch (const Unknown&) {
      co_return std::nullopt;
    }
  }

  // Forgets every answer: a new run starts.
  void clear() { cells_.clear(); }

private:
  // Leaves the cell empty for the next caller; never escapes `get`.
  struct Unknown {};
  std::map<Key, std::shared_ptr<async::OnceCell<bool>>> cells_;
};

} // namespace bramix::report
