// A fresh folder of this run's own in the system's temporary folder, accessible to its owner only.
#pragma once

#include <filesystem>
#include <string_view>

#include "common/error.hpp"

namespace quorvel::platform {

// Creates <temporary folder>/<prefix>-XXXXXX (unique, mode 0700 on Linux).
Result<std::filesystem::path> createPrivateTempFolder(std::string_view prefix);

}  // namespace quorvel::platform
