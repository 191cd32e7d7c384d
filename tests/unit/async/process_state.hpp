#pragma once

// Whether a process still runs, for tests that check nothing was left behind.

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace bramix::test {

// True while `pid` runs; a zombie left for its parent or the system to reap has ended.
inline bool process_running(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line))
    return false;
  auto name_end = line.rfind(')');
  return name_end != std::string::npos && name_end + 2 < line.size() && line[name_end + 2] != 'Z';
}

// True once `pid` has ended, looking again for a few seconds: a killed process ends as soon as
// it is scheduled, which on a busy machine is not at once.
inline bool process_ends(int pid) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (process_running(pid)) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

} // namespace bramix::test
