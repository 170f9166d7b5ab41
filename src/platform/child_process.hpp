// Child programs that belong to this program for the whole run: started with extra environment
// settings, and killed (and reaped) when no longer needed.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "common/error.hpp"

namespace quorvel::platform {

struct ChildProcess {
  long id = 0;
};

// Starts the program at `path` with no arguments, this program's environment plus `environment`
// (name, value pairs that replace settings of the same name), and standard streams on the null
// device. Fails when the program cannot be started (missing, not executable).
Result<ChildProcess> startChild(const std::filesystem::path& path,
                                const std::vector<std::pair<std::string, std::string>>& environment);

// Ends the child at once and collects its exit; an error when it had already ended.
Result<void> killChild(const ChildProcess& child);

}  // namespace quorvel::platform
