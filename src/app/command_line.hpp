// The command-line front: `Quorvel call NAME [JSON-ARG ...]` runs one operation with one JSON value
// per parameter, prints its JSON result and exits 0; on an error it prints the error text alone on
// standard error and exits 1.
#pragma once

#include <iostream>
#include <istream>
#include <ostream>
#include <span>
#include <string>

#include "app/app.hpp"

namespace quorvel {

// `args` are the words after "call". The open-file dialog of this front reads the path from `in`
// (one line; an empty line or the end of the input means cancel); events are not shown and a quit
// request does nothing, as the program ends after the one call anyway.
int runCall(App& app, std::span<const std::string> args, std::ostream& out, std::ostream& err,
            std::istream& in = std::cin);

}  // namespace quorvel
