// Errors as values: every fallible operation returns Result<T>, whose error carries the text
// that callers pass on unchanged or embed in a message of their own.
#pragma once

#include <expected>
#include <string>
#include <utility>

#include <fmt/format.h>

namespace quorvel {

struct Error {
  std::string message;

  const std::string& text() const { return message; }
  bool operator==(const Error&) const = default;
};

template <typename T = void>
using Result = std::expected<T, Error>;

// Builds the unexpected value of a Result from a message, formatted with fmt when arguments follow.
inline std::unexpected<Error> fail(std::string message) { return std::unexpected(Error{std::move(message)}); }

template <typename... Args>
std::unexpected<Error> fail(fmt::format_string<Args...> format, Args&&... args) {
  return std::unexpected(Error{fmt::format(format, std::forward<Args>(args)...)});
}

}  // namespace quorvel
