#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace bramix::progress {

// A progress bar on standard error. Hidden (writes nothing at all) unless standard error is a
// terminal, NO_COLOR is unset and TERM is set and not "dumb". Redrawn at most 20 times a second.
class Bar {
public:
  virtual ~Bar() = default;
  virtual void inc() = 0;
  virtual void set_message(std::string message) = 0;
  // Erases the bar's line; nothing of it remains.
  virtual void finish_and_clear() = 0;
};

// "  {bar:30.cyan/dim} {pos}/{len} checked"
std::unique_ptr<Bar> check_progress_bar(std::uint64_t length);
// "  {spinner:.cyan} {bar:30.green/dim} {pos}/{len} report"
std::unique_ptr<Bar> report_progress_bar(std::uint64_t length);

} // namespace bramix::progress
