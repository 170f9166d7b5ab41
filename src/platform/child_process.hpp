// Child programs that belong to this program for the whole run: started with a chosen environment
// and no other open files than the standard streams, watched, and killed (and reaped) when no
// longer needed. A child may be given a channel back to this program on its standard output, for
// a short report (the secure browser tells on it that it listens).
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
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

// Where the child's standard output goes: the null device, or a pipe that this program reads.
enum class ChildOutput { Discarded, ToParent };

// Starts the program at `path` with no arguments, this program's environment changed as
// `environment` says, standard input and error on the null device, standard output as `output`
// says, and no other inherited descriptor. Fails when the program cannot be started (missing, not
// executable).
Result<ChildProcess> startChild(const std::filesystem::path& path, const ChildEnvironment& environment,
                                ChildOutput output = ChildOutput::Discarded);

// Reads what a child started with ChildOutput::ToParent wrote to its standard output: up to `size`
// bytes, waiting for the first until the deadline, then failing with "timed out". 0 at the end of
// the output (the child closed it, or ended). Not to be called from two threads at once.
Result<std::size_t> readChildOutput(const ChildProcess& child, char* buffer, std::size_t size,
                                    std::chrono::steady_clock::time_point deadline);

// Stops reading the child's output for good: what the child writes to it afterwards fails at once
// instead of filling the pipe.
void closeChildOutput(const ChildProcess& child);

// The child's side. To be called at the start of the program, before it starts anything: keeps the
// standard output the program was started with for reportToParent alone (nothing the program
// starts inherits it), and sends whatever else is written to the standard output where the
// standard error goes.
void takeParentChannel();

// Writes the text to the channel takeParentChannel kept, then closes it. An error when there is
// no channel (already used, or the program has no standard output) or the write failed.
Result<void> reportToParent(std::string_view text);

// Nothing while the child runs; an error naming how it ended once it has ended.
Result<void> childRunning(const ChildProcess& child);

// Ends the child at once and collects its exit; an error when it had already ended.
Result<void> killChild(const ChildProcess& child);

}  // namespace quorvel::platform
