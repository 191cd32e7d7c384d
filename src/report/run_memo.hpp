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
// answer (a failed query) is remembered too: a question that failed once would only fail again
// (or spend the rate limit), so it is never asked twice in a run.
template <class Key> class RunMemo {
public:
  using Ask = std::function<async::Task<std::optional<bool>>()>;

  async::Task<std::optional<bool>> get(Key key, Ask ask) {
    std::shared_ptr<async::OnceCell<std::optional<bool>>>& slot = cells_[key];
    if (!slot)
      slot = std::make_shared<async::OnceCell<std::optional<bool>>>();
    std::shared_ptr<async::OnceCell<std::optional<bool>>> cell = slot;
    const std::optional<bool>* answer = co_await cell->get_or_init(std::move(ask));
    co_return *answer;
  }

  // Forgets every answer: a new run starts.
  void clear() { cells_.clear(); }

private:
  std::map<Key, std::shared_ptr<async::OnceCell<std::optional<bool>>>> cells_;
};

} // namespace bramix::report
