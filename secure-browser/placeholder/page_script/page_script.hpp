// The script the secure browser registers for every page.
#pragma once

#include <string>

#include "common/error.hpp"

namespace quorvel::securebrowser {

Result<std::string> GetInitJs();

}  // namespace quorvel::securebrowser
