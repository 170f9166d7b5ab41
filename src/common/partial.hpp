// The answer of an operation that hands back a usable value even when it fails: the create-or-read
// operations return their defaults together with the error of writing them.
#pragma once

#include <optional>
#include <utility>

#include "common/error.hpp"

namespace quorvel {

template <typename T>
struct Partial {
  T value{};
  std::optional<Error> error;

  bool ok() const { return !error.has_value(); }
  explicit operator bool() const { return ok(); }
};

}  // namespace quorvel
