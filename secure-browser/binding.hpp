// Turns a C++ function into a page-callable binding: the page's JSON array of arguments is checked
// against the function's parameters and decoded, and the function's result becomes the value that
// resolves (or the error text that rejects) the page's promise.
//
// A bound function returns nothing, one value, an error (Result<void>), or a value with an error
// (Result<T>); anything else does not compile.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "common/error.hpp"
#include "common/json_codec.hpp"
#include "protocol/protocol.hpp"
#include "web_view.hpp"

namespace quorvel::securebrowser {

namespace binding_detail {

// Declared without a body, so a bound function whose parameter type has no specialization below
// fails at link time; supporting a new parameter type means adding one.
template <typename T>
Result<T> decodeArgument(const Json& value);

template <>
inline Result<std::string> decodeArgument<std::string>(const Json& value) {
  if (!value.is_string()) return fail("json: cannot read {} as string", value.type_name());
  return value.get<std::string>();
}
template <>
inline Result<bool> decodeArgument<bool>(const Json& value) {
  if (!value.is_boolean()) return fail("json: cannot read {} as boolean", value.type_name());
  return value.get<bool>();
}
template <>
inline Result<double> decodeArgument<double>(const Json& value) {
  // Integers count as numbers too, so a page's 3 arrives as 3.0, while the text "3" is refused.
  if (!value.is_number()) return fail("json: cannot read {} as number", value.type_name());
  return value.get<double>();
}
template <>
inline Result<Json> decodeArgument<Json>(const Json& value) {
  // Takes whatever the page sent, null included, so the bound function has to check the shape
  // itself.
  return value;
}
template <>
inline Result<protocol::CJAEvent> decodeArgument<protocol::CJAEvent>(const Json& value) {
  return protocol::DecodeCJAEvent(value);
}

inline Result<std::string> encodeAnswer(const std::string& v) { return Json(v).dump(); }
inline Result<std::string> encodeAnswer(bool v) { return Json(v).dump(); }
inline Result<std::string> encodeAnswer(double v) { return Json(v).dump(); }
inline Result<std::string> encodeAnswer(const Json& v) {
  // dump throws on text that is not valid UTF-8; caught here, it becomes a rejection instead of an
  // exception leaving the callback.
  try {
    return v.dump();
  } catch (const Json::exception& e) {
    return fail("{}", e.what());
  }
}

template <typename T>
struct IsResult : std::false_type {};
// Value lets call() tell Result<void>, which has nothing to encode, from a Result carrying a
// value.
template <typename T>
struct IsResult<Result<T>> : std::true_type {
  using Value = T;
};

inline BindingAnswer reject(const std::string& text) {
  // Status -1 rejects the promise and 0 resolves it. Invalid UTF-8 in the error text is replaced,
  // so reporting an error cannot itself throw over bad bytes.
  return BindingAnswer{-1, Json(text).dump(-1, ' ', false, Json::error_handler_t::replace)};
}

template <typename R>
BindingAnswer answerOf(const R& value) {
  auto encoded = encodeAnswer(value);
  if (!encoded) return reject(encoded.error().message);
  return BindingAnswer{0, std::move(*encoded)};
}

template <typename R, typename... Args, std::size_t... I>
BindingAnswer call(const std::function<R(Args...)>& function, [[maybe_unused]] const Json& arguments, std::index_sequence<I...>) {
  // Decay makes a const std::string& parameter decode as std::string; the tuple owns the values
  // until the function is called.
  std::tuple<Result<std::decay_t<Args>>...> decoded{decodeArgument<std::decay_t<Args>>(arguments[I])...};
  std::optional<std::string> problem;
  // Keeps the leftmost failure: ["a", 1] for (double, bool) reports only "json: cannot read string
  // as number".
  [[maybe_unused]] auto check = [&problem](const auto& result) {
    if (!result && !problem) problem = result.error().message;
  };
  (check(std::get<I>(decoded)), ...);
  // Must come before the calls below, which dereference every decoded result and so need each to
  // hold a value.
  if (problem) return reject(*problem);
  if constexpr (std::is_void_v<R>) {
    function(std::move(*std::get<I>(decoded))...);
    return BindingAnswer{0, "null"};
  } else {
    R result = function(std::move(*std::get<I>(decoded))...);
    if constexpr (IsResult<R>::value) {
      if (!result) return reject(result.error().message);
      if constexpr (std::is_void_v<typename IsResult<R>::Value>) {
        return BindingAnswer{0, "null"};
      } else {
        return answerOf(*result);
      }
    } else {
      return answerOf(result);
    }
  }
}

}  // namespace binding_detail

// The binding of a function taking the decoded arguments in order.
template <typename R, typename... Args>
BindingCallback MakeBinding(std::function<R(Args...)> function) {
  // The closure owns the function, so the binding does not depend on the caller's copy.
  return [function = std::move(function)](std::string_view request) -> BindingAnswer {
    auto parsed = parseJson(request);
    if (!parsed) return binding_detail::reject(parsed.error().message);
    if (!parsed->is_array()) {
      return binding_detail::reject(fmt::format("json: cannot read {} as array", parsed->type_name()));
    }
    // The count must match exactly: a function without parameters accepts only [], and a missing
    // argument is never filled in.
    if (parsed->size() != sizeof...(Args)) return binding_detail::reject("function arguments mismatch");
    return binding_detail::call(function, *parsed, std::index_sequence_for<Args...>{});
  };
}

}  // namespace quorvel::securebrowser
