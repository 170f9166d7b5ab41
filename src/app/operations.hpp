// The one registry of App operations, used by every front (the window, browser mode and the
// command line). Each operation is registered once by name with the names of its parameters; the
// registry decodes the JSON arguments into the parameter types and encodes the result as JSON.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.hpp"
#include "common/json_codec.hpp"

namespace quorvel {

struct Operation {
  std::string_view name;
  std::vector<std::string_view> parameters;
  // Runs the operation with one JSON value per parameter (missing ones are null) and writes the
  // JSON text of its result ("null" for none), or answers the operation's error having written
  // nothing.
  std::function<Result<void>(App&, std::span<const Json>, JsonWriter&)> invoke;
};

// Every public operation, in a fixed order.
const std::vector<Operation>& operations();
const Operation* findOperation(std::string_view name);

// Runs the named operation. Unknown names, too many arguments and arguments that do not decode
// are errors naming the operation (and the parameter).
Result<std::string> callOperation(App& app, std::string_view name, std::span<const Json> args);
// The same, writing the result's text to `out` (which may pass it on as it grows; see
// JsonWriter::streamTo). On an error nothing is written.
Result<void> writeOperation(App& app, std::string_view name, std::span<const Json> args, JsonWriter& out);

}  // namespace quorvel
