// Ending the program from outside (Ctrl-C in a terminal, a service manager's stop): while a
// watcher lives, the stop signals (SIGINT and SIGTERM on Linux) no longer end the process at once
// but call its action on a thread of its own, so that the program can close cleanly.
#pragma once

#include <functional>
#include <thread>

namespace quorvel::platform {

class StopSignalWatcher {
 public:
  explicit StopSignalWatcher(std::function<void()> onStop);
  ~StopSignalWatcher();
  StopSignalWatcher(const StopSignalWatcher&) = delete;
  StopSignalWatcher& operator=(const StopSignalWatcher&) = delete;

 private:
  std::function<void()> onStop_;
  int pipe_[2] = {-1, -1};
  std::thread thread_;
};

}  // namespace quorvel::platform
