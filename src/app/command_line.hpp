// The command-line front: `Quorvel call NAME [JSON-ARG ...]` runs one operation with one JSON value
// per parameter, prints its JSON result and exits 0; on an error it prints the error text alone on
// standard error and exits 1.
#pragma once

#include <ostream>
#include <span>
#include <string>

#include "app/app.hpp"

namespace quorvel {

// `args` are the words after "call".
int runCall(App& app, std::span<const std::string> args, std::ostream& out, std::ostream& err);

}  // namespace quorvel
