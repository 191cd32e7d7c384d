#pragma once

// The fuzz entry functions: each feeds one input to one parser of outside input and checks what
// the parser promises. They are plain functions so that the libFuzzer binaries and the replay
// test of recorded inputs run exactly the same code.

#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace bramix::fuzz {

// A broken promise of the code under test; the libFuzzer binary turns it into a crash report.
struct Violation : std::logic_error {
  using std::logic_error::logic_error;
};

// Throws a Violation saying `what` unless `ok`.
inline void expect(bool ok, const char* what) {
  if (!ok)
    throw Violation(what);
}

// The first line of `data` and the rest after it (empty when there is no line feed).
inline std::pair<std::string_view, std::string_view> split_first_line(std::string_view data) {
  auto end = data.find('\n');
  if (end == std::string_view::npos)
    return {data, {}};
  return {data.substr(0, end), data.substr(end + 1)};
}

void toml_edit(std::string_view data);
void package_json(std::string_view data);
void requirement_line(std::string_view data);
void pep508(std::string_view data);
void image_line(std::string_view data);
void uses_value(std::string_view data);
void workflow_yaml(std::string_view data);
void npm_range(std::string_view data);
void cargo_req(std::string_view data);
void pep440(std::string_view data);
void json_record(std::string_view data);

struct Entry {
  const char* name; // also the folder of its recorded inputs under tests/fuzz-regressions
  void (*run)(std::string_view);
};

// Every entry function, by name.
std::span<const Entry> entries();

} // namespace bramix::fuzz
