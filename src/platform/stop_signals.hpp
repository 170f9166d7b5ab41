// Ending the program from outside (Ctrl-C in a terminal, a service manager's stop): while a
// watcher lives, the stop signals (SIGINT and SIGTERM on Linux; the console's Ctrl-C, Ctrl-Break,
// close, log-off and shut-down events on Windows) no longer end the process at once but call its
// action on a thread of its own, so that the program can close cleanly.
#pragma once

#include <functional>
#include <memory>

namespace quorvel::platform {

class StopSignalWatcher {
 public:
  explicit StopSignalWatcher(std::function<void()> onStop);
  ~StopSignalWatcher();
  StopSignalWatcher(const StopSignalWatcher&) = delete;
  StopSignalWatcher& operator=(const StopSignalWatcher&) = delete;

 private:
  // What each system needs to hand the signal over to the watching thread.
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace quorvel::platform
