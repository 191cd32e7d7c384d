// JSON records of the registries' answers: decoding never fails differently whether the
// document lies with padding or is copied, and the registry records decode without harm.

#include "entries.hpp"
#include "platform/json/record.hpp"
#include "plugins/npm/registry.hpp"

#include <simdjson.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace bramix::fuzz {

// A record with a member of every kind the decoder supports.
struct Inner {
  std::string name;
  std::optional<bool> flag;
};
struct Sample {
  std::string text;
  std::optional<std::uint64_t> count;
  std::int64_t offset = 0;
  double ratio = 0;
  std::vector<Inner> items;
  std::map<std::string, std::string> tags;
  std::vector<std::pair<std::string, Inner>> ordered;
};

} // namespace bramix::fuzz

namespace bramix::json {
template <> struct Record<fuzz::Inner> {
  static constexpr std::string_view name = "Inner";
  static constexpr auto fields =
      std::tuple{required("name", &fuzz::Inner::name), optional("flag", &fuzz::Inner::flag)};
  static constexpr bool allow_array = true;
  static constexpr bool deny_duplicates = true;
};
template <> struct Record<fuzz::Sample> {
  static constexpr std::string_view name = "Sample";
  static constexpr auto fields = std::tuple{
      required("text", &fuzz::Sample::text),       optional("count", &fuzz::Sample::count),
      defaulted("offset", &fuzz::Sample::offset),  defaulted("ratio", &fuzz::Sample::ratio),
      defaulted("items", &fuzz::Sample::items),    defaulted("tags", &fuzz::Sample::tags),
      defaulted("ordered", &fuzz::Sample::ordered)};
  static constexpr bool allow_array = true;
};
} // namespace bramix::json

namespace bramix::fuzz {

namespace {

// The outcome as text, so that two decodings can be compared.
template <class T> std::string outcome(const Result<T>& result) {
  return result ? std::string("ok") : result.error().message();
}

template <class T> void both_ways(std::string_view data) {
  auto copied = json::decode<T>(data);
  std::string padded(data);
  padded.resize(data.size() + simdjson::SIMDJSON_PADDING);
  auto in_place = json::decode<T>(json::Padded{padded.data(), data.size(), padded.size()});
  expect(outcome(copied) == outcome(in_place), "padding does not change the outcome");
}

} // namespace

void json_record(std::string_view data) {
  both_ways<Sample>(data);
  both_ways<std::vector<Inner>>(data);
  (void)plugins::npm::decode_registry_response(data);
}

} // namespace bramix::fuzz
