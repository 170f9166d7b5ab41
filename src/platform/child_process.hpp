// Child programs that belong to this program for the whole run: started with a chosen environment
// and no other open files than the standard streams, watched, and killed (and reaped) when no
// longer needed.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/error.hpp"

namespace quorvel::platform {

struct ChildProcess {
  long id = 0;
  // Set once the child's exit has been collected: its number may then belong to another process.
  std::shared_ptr<std::atomic<bool>> collected = std::make_shared<std::atomic<bool>>(false);
  // What the system keeps of the child, where a number is not enough (Windows: its handles).
  std::shared_ptr<void> native;
};

struct ChildEnvironment {
  // Settings to add (name, value); they replace inherited settings of the same name.
  std::vector<std::pair<std::string, std::string>> set;
  // Inherited settings whose names start with one of these are left out.
  std::vector<std::string> dropPrefixes;
};

// Starts the program at `path` with no arguments, this program's environment changed as
// `environment` says, standard streams on the null device and no other inherited descriptor.
// Fails when the program cannot be started (missing, not executable).
Result<ChildProcess> startChild(const std::filesystem::path& path, const ChildEnvironment& environment);

// Nothing while the child runs; an error naming how it ended once it has ended.
Result<void> childRunning(const ChildProcess& child);

// Ends the child at once and collects its exit; an error when it had already ended.
Result<void> killChild(const ChildProcess& child);

}  // namespace quorvel::platform
