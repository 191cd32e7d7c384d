#pragma once

// Declarative decoding of remote JSON documents into plain structs, streaming over the document
// (no tree of it is ever built), with errors worded like serde_json's.
//
//   struct DistTags { std::string latest; };
//   template <> struct json::Record<DistTags> {
//     static constexpr std::string_view name = "DistTags";
//     static constexpr auto fields = std::tuple{json::required("latest", &DistTags::latest)};
//   };
//   Result<DistTags> tags = json::decode<DistTags>(body);

#include "platform/error.hpp"

#include <simdjson.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace bramix::json {

// Specialise for each record type: `name`, `fields`, and optionally `allow_array` (the record may
// also be given as an array of its values in field order) and `deny_duplicates` (a key given twice
// makes the document invalid; otherwise the later value wins).
template <class T> struct Record {};

enum class Presence : std::uint8_t { Required, Optional, Defaulted };

template <class C, class M, Presence P> struct Field {
  std::string_view key;
  M C::*member;
};

// The key must be present; null is a type error.
template <class C, class M>
constexpr Field<C, M, Presence::Required> required(std::string_view key, M C::*member) {
  return {key, member};
}
// The member is a std::optional: absent or null leave it empty.
template <class C, class M>
constexpr Field<C, M, Presence::Optional> optional(std::string_view key, M C::*member) {
  static_assert(
      requires(M m) { m.has_value(); }, "an optional field needs a std::optional member");
  return {key, member};
}
// Absent keeps the member's default value; null is a type error.
template <class C, class M>
constexpr Field<C, M, Presence::Defaulted> defaulted(std::string_view key, M C::*member) {
  return {key, member};
}

// A document in memory that may be read up to `padded_size` bytes from `data`: its `size` bytes
// and the padding after them. With at least simdjson::SIMDJSON_PADDING bytes of padding it is
// decoded where it lies; otherwise it is copied first.
struct Padded {
  const char* data = nullptr;
  std::size_t size = 0;
  std::size_t padded_size = 0;
};

namespace detail {

using simdjson::ondemand::value;
// An error text; empty means success.
using Problem = std::string;

// serde's wording of the value found where another was expected: "null", "string \"a\"", ...
Problem unexpected(value& v);
Problem invalid_type(value& v, std::string_view expected);
Problem syntax(simdjson::error_code code);
// Parses `document` with the thread's reused parser (in place when it has the padding, else from
// a padded copy) and hands the root value to `decode_root`, which returns the problem or empty.
// Checks nothing follows it.
Problem with_document(Padded document, std::string_view expected,
                      Problem (*decode_root)(value&, void*), void* out);
// The key of an object member as written, or its unescaped copy when it holds an escape.
simdjson::simdjson_result<std::string_view> member_key(simdjson::ondemand::field& field);

template <class T>
concept IsRecord = requires {
  Record<T>::fields;
};

template <class T> struct Decoder;

template <class T> Problem decode_value(value& v, T& out) {
  return Decoder<T>::run(v, out);
}

template <> struct Decoder<std::string> {
  static std::string expected() { return "a string"; }
  static Problem run(value& v, std::string& out) {
    std::string_view text;
    if (v.get_string().get(text) != simdjson::SUCCESS)
      return invalid_type(v, expected());
    out.assign(text);
    return {};
  }
};

template <> struct Decoder<bool> {
  static std::string expected() { return "a boolean"; }
  static Problem run(value& v, bool& out) {
    if (v.get_bool().get(out) != simdjson::SUCCESS)
      return invalid_type(v, expected());
    return {};
  }
};

Problem decode_u64(value& v, std::uint64_t& out);
Problem decode_i64(value& v, std::int64_t& out);
Problem decode_f64(value& v, double& out);

template <> struct Decoder<std::uint64_t> {
  static std::string expected() { return "u64"; }
  static Problem run(value& v, std::uint64_t& out) { return decode_u64(v, out); }
};
template <> struct Decoder<std::int64_t> {
  static std::string expected() { return "i64"; }
  static Problem run(value& v, std::int64_t& out) { return decode_i64(v, out); }
};
template <> struct Decoder<double> {
  static std::string expected() { return "f64"; }
  static Problem run(value& v, double& out) { return decode_f64(v, out); }
};

template <class X> struct Decoder<std::optional<X>> {
  static std::string expected() { return "option"; }
  static Problem run(value& v, std::optional<X>& out) {
    simdjson::ondemand::json_type type;
    if (auto code = v.type().get(type); code != simdjson::SUCCESS)
      return syntax(code);
    if (type == simdjson::ondemand::json_type::null) {
      out.reset();
      return {};
    }
    X inner{};
    if (Problem p = decode_value(v, inner); !p.empty())
      return p;
    out = std::move(inner);
    return {};
  }
};

template <class X> struct Decoder<std::vector<X>> {
  static std::string expected() { return "a sequence"; }
  static Problem run(value& v, std::vector<X>& out) {
    simdjson::ondemand::array array;
    if (auto code = v.get_array().get(array); code != simdjson::SUCCESS)
      return code == simdjson::INCORRECT_TYPE ? invalid_type(v, expected()) : syntax(code);
    out.clear();
    for (auto element : array) {
      value item;
      if (auto code = std::move(element).get(item); code != simdjson::SUCCESS)
        return syntax(code);
      X decoded{};
      if (Problem p = decode_value(item, decoded); !p.empty())
        return p;
      out.push_back(std::move(decoded));
    }
    return {};
  }
};

// Iterates the members of an object, calling `fn(key, value&)` for each in document order.
template <class Fn> Problem for_each_member(value& v, std::string_view expected, Fn&& fn) {
  simdjson::ondemand::object object;
  if (auto code = v.get_object().get(object); code != simdjson::SUCCESS)
    return code == simdjson::INCORRECT_TYPE ? invalid_type(v, expected) : syntax(code);
  for (auto member : object) {
    simdjson::ondemand::field field;
    if (auto code = std::move(member).get(field); code != simdjson::SUCCESS)
      return syntax(code);
    std::string_view key;
    if (auto code = member_key(field).get(key); code != simdjson::SUCCESS)
      return syntax(code);
    if (Problem p = fn(key, field.value()); !p.empty())
      return p;
  }
  return {};
}

template <class X> struct Decoder<std::map<std::string, X>> {
  static std::string expected() { return "a map"; }
  static Problem run(value& v, std::map<std::string, X>& out) {
    out.clear();
    return for_each_member(v, expected(), [&](std::string_view key, value& item) -> Problem {
      X decoded{};
      if (Problem p = decode_value(item, decoded); !p.empty())
        return p;
      out.insert_or_assign(std::string(key), std::move(decoded));
      return {};
    });
  }
};

// An object read as its members in document order, repetitions kept.
template <class X> struct Decoder<std::vector<std::pair<std::string, X>>> {
  static std::string expected() { return "a map"; }
  static Problem run(value& v, std::vector<std::pair<std::string, X>>& out) {
    out.clear();
    return for_each_member(v, expected(), [&](std::string_view key, value& item) -> Problem {
      X decoded{};
      if (Problem p = decode_value(item, decoded); !p.empty())
        return p;
      out.emplace_back(std::string(key), std::move(decoded));
      return {};
    });
  }
};

template <class R> constexpr bool allows_array() {
  if constexpr (requires { R::allow_array; })
    return R::allow_array;
  else
    return false;
}
template <class R> constexpr bool denies_duplicates() {
  if constexpr (requires { R::deny_duplicates; })
    return R::deny_duplicates;
  else
    return false;
}

template <class C, class M, Presence P>
Problem decode_field(const Field<C, M, P>& field, value& v, C& out) {
  return decode_value(v, out.*(field.member));
}

template <IsRecord T> struct Decoder<T> {
  using R = Record<T>;
  static constexpr std::size_t N = std::tuple_size_v<std::decay_t<decltype(R::fields)>>;

  // Made once: records are checked by the thousand in one document.
  static const std::string& expected() {
    static const std::string TEXT = "struct " + std::string(R::name);
    return TEXT;
  }

  static Problem run(value& v, T& out) {
    simdjson::ondemand::json_type type;
    if (auto code = v.type().get(type); code != simdjson::SUCCESS)
      return syntax(code);
    if (type == simdjson::ondemand::json_type::array && allows_array<R>())
      return run_array(v, out);
    std::array<bool, N> seen{};
    Problem problem = for_each_member(v, expected(), [&](std::string_view key, value& item) {
      return member(key, item, out, seen, std::make_index_sequence<N>{});
    });
    if (!problem.empty())
      return problem;
    return check_missing(seen, std::make_index_sequence<N>{});
  }

  template <std::size_t... I>
  static Problem check_missing(const std::array<bool, N>& seen, std::index_sequence<I...>) {
    Problem problem;
    auto check_one = [&](auto index) {
      constexpr std::size_t i = decltype(index)::value;
      const auto& field = std::get<i>(R::fields);
      if (problem.empty() && !seen[i] && is_required(field))
        problem = "missing field `" + std::string(field.key) + "`";
    };
    (check_one(std::integral_constant<std::size_t, I>{}), ...);
    return problem;
  }

  // Finds the field named `key`, marks it seen (failing on a repetition where the record denies
  // them) and returns `on_field(field)`; a key that names no field is skipped.
  template <class OnField, std::size_t... I>
  static Problem match(std::string_view key, std::array<bool, N>& seen, OnField&& on_field,
                       std::index_sequence<I...>) {
    Problem problem;
    bool matched = false;
    auto try_one = [&](auto index) {
      constexpr std::size_t i = decltype(index)::value;
      const auto& field = std::get<i>(R::fields);
      if (matched || key != field.key)
        return;
      matched = true;
      if (seen[i] && denies_duplicates<R>()) {
        problem = "duplicate field `" + std::string(field.key) + "`";
        return;
      }
      seen[i] = true;
      problem = on_field(field);
    };
    (try_one(std::integral_constant<std::size_t, I>{}), ...);
    return problem;
  }

private:
  static Problem member(std::string_view key, value& item, T& out, std::array<bool, N>& seen,
                        std::make_index_sequence<N> indices) {
    auto decode = [&](const auto& field) { return decode_field(field, item, out); };
    return match(key, seen, decode, indices);
  }

  template <class C, class M, Presence P> static constexpr bool is_required(const Field<C, M, P>&) {
    return P == Presence::Required;
  }
  template <class C, class M, Presence P>
  static constexpr bool is_defaulted(const Field<C, M, P>&) {
    return P == Presence::Defaulted;
  }

  // The sequence form: values in field order; only defaulted fields may be left off the end.
  static Problem run_array(value& v, T& out) {
    simdjson::ondemand::array array;
    if (auto code = v.get_array().get(array); code != simdjson::SUCCESS)
      return syntax(code);
    simdjson::ondemand::array_iterator it;
    simdjson::ondemand::array_iterator end;
    if (auto code = array.begin().get(it); code != simdjson::SUCCESS)
      return syntax(code);
    if (auto code = array.end().get(end); code != simdjson::SUCCESS)
      return syntax(code);
    std::size_t count = 0;
    Problem problem;
    auto next = [&](auto index) {
      constexpr std::size_t i = decltype(index)::value;
      const auto& field = std::get<i>(R::fields);
      if (!problem.empty())
        return;
      if (it == end) {
        if (!is_defaulted(field))
          problem = "invalid length " + std::to_string(count) + ", expected " + expected() +
                    " with " + std::to_string(N) + " elements";
        return;
      }
      value item;
      if (auto code = (*it).get(item); code != simdjson::SUCCESS) {
        problem = syntax(code);
        return;
      }
      problem = decode_field(field, item, out);
      ++count;
      ++it;
    };
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (next(std::integral_constant<std::size_t, I>{}), ...);
    }
    (std::make_index_sequence<N>{});
    if (!problem.empty())
      return problem;
    if (it != end)
      return "invalid length " + std::to_string(count + 1) + ", expected fewer elements in array";
    return {};
  }
};

// Checks a value against the rules `decode_value` applies to a T, and stores nothing: the same
// type errors, missing fields and duplicates fail it, while no text is copied and no container
// is built. For the entries of a large document of which only one is wanted.
template <class T> struct Checker {
  static Problem run(value& v) {
    T scratch{};
    return decode_value(v, scratch);
  }
};

template <class T> Problem check_value(value& v) {
  return Checker<T>::run(v);
}

template <> struct Checker<std::string> {
  static Problem run(value& v) {
    std::string_view text;
    if (v.get_string().get(text) != simdjson::SUCCESS)
      return invalid_type(v, Decoder<std::string>::expected());
    return {};
  }
};

template <class X> struct Checker<std::optional<X>> {
  static Problem run(value& v) {
    simdjson::ondemand::json_type type;
    if (auto code = v.type().get(type); code != simdjson::SUCCESS)
      return syntax(code);
    if (type == simdjson::ondemand::json_type::null)
      return {};
    return check_value<X>(v);
  }
};

template <class X> struct Checker<std::vector<X>> {
  static Problem run(value& v) {
    simdjson::ondemand::array array;
    if (auto code = v.get_array().get(array); code != simdjson::SUCCESS)
      return code == simdjson::INCORRECT_TYPE ? invalid_type(v, Decoder<std::vector<X>>::expected())
                                              : syntax(code);
    for (auto element : array) {
      value item;
      if (auto code = std::move(element).get(item); code != simdjson::SUCCESS)
        return syntax(code);
      if (Problem p = check_value<X>(item); !p.empty())
        return p;
    }
    return {};
  }
};

template <class X> struct Checker<std::map<std::string, X>> {
  static Problem run(value& v) {
    return for_each_member(v, "a map",
                           [](std::string_view, value& item) { return check_value<X>(item); });
  }
};

template <class X> struct Checker<std::vector<std::pair<std::string, X>>> {
  static Problem run(value& v) {
    return for_each_member(v, "a map",
                           [](std::string_view, value& item) { return check_value<X>(item); });
  }
};

template <IsRecord T> struct Checker<T> {
  using R = Record<T>;
  static constexpr std::size_t N = Decoder<T>::N;

  static Problem run(value& v) {
    simdjson::ondemand::json_type type;
    if (auto code = v.type().get(type); code != simdjson::SUCCESS)
      return syntax(code);
    if (type == simdjson::ondemand::json_type::array && allows_array<R>()) {
      T scratch{}; // the array form is rare: checked by decoding it
      return decode_value(v, scratch);
    }
    std::array<bool, N> seen{};
    Problem problem =
        for_each_member(v, Decoder<T>::expected(), [&](std::string_view key, value& item) {
          return member(key, item, seen, std::make_index_sequence<N>{});
        });
    if (!problem.empty())
      return problem;
    return Decoder<T>::check_missing(seen, std::make_index_sequence<N>{});
  }

private:
  static Problem member(std::string_view key, value& item, std::array<bool, N>& seen,
                        std::make_index_sequence<N> indices) {
    auto check = [&](const auto& field) { return check_field(field, item); };
    return Decoder<T>::match(key, seen, check, indices);
  }

  template <class C, class M, Presence P>
  static Problem check_field(const Field<C, M, P>&, value& v) {
    return check_value<M>(v);
  }
};

} // namespace detail

// Decodes one whole JSON document into `T`: a record, a std::vector of records, or any other
// supported member type. The error names what was expected, in serde_json's words.
template <class T> Result<T> decode(Padded document) {
  T out{};
  auto root = [](detail::value& v, void* target) -> detail::Problem {
    return detail::decode_value(v, *static_cast<T*>(target));
  };
  detail::Problem problem =
      detail::with_document(document, detail::Decoder<T>::expected(), root, &out);
  if (!problem.empty())
    return fail(std::move(problem));
  return out;
}

template <class T> Result<T> decode(std::string_view document) {
  return decode<T>(Padded{document.data(), document.size(), document.size()});
}

} // namespace bramix::json
