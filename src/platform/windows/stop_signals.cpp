#include "platform/stop_signals.hpp"

#include "platform/windows/win32.hpp"

#include <atomic>
#include <thread>

namespace quorvel::platform {
namespace {

// The active watcher's event; the console's handler only sets it.
std::atomic<HANDLE> stopEvent{nullptr};

BOOL WINAPI onConsoleEvent(DWORD) {
  HANDLE event = stopEvent.load();
  if (event == nullptr) return FALSE;
  SetEvent(event);
  // Handled: the program closes itself. (For a console close, log-off or shut-down the system
  // ends the process once the handlers return, so the watcher's action gets a moment to run.)
  return TRUE;
}

}  // namespace

struct StopSignalWatcher::State {
  std::function<void()> onStop;
  win32::Handle stop;      // set by the console handler
  win32::Handle finished;  // set when the watcher goes
  std::thread thread;
};

StopSignalWatcher::StopSignalWatcher(std::function<void()> onStop) : state_(std::make_unique<State>()) {
  state_->onStop = std::move(onStop);
  state_->stop = win32::Handle(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  state_->finished = win32::Handle(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!state_->stop || !state_->finished) return;
  stopEvent.store(state_->stop.get());
  SetConsoleCtrlHandler(onConsoleEvent, TRUE);
  state_->thread = std::thread([state = state_.get()] {
    HANDLE events[] = {state->finished.get(), state->stop.get()};
    for (;;) {
      const DWORD which = WaitForMultipleObjects(2, events, FALSE, INFINITE);
      if (which != WAIT_OBJECT_0 + 1) return;
      if (state->onStop) state->onStop();
    }
  });
}

StopSignalWatcher::~StopSignalWatcher() {
  if (!state_->thread.joinable()) return;
  SetConsoleCtrlHandler(onConsoleEvent, FALSE);
  stopEvent.store(nullptr);
  SetEvent(state_->finished.get());
  state_->thread.join();
}

}  // namespace quorvel::platform
