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

// A hidden top-level window of the watcher: asked to close (Task Manager's "End task", taskkill
// without /F) or told that the session ends, it sets the stop event. A windowed program started
// without a console gets stop requests only this way.
constexpr const wchar_t* kWindowClass = L"QuorvelStopRequests";

LRESULT CALLBACK onWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CLOSE || (message == WM_ENDSESSION && wParam != FALSE)) {
    if (HANDLE event = stopEvent.load(); event != nullptr) SetEvent(event);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

HWND createStopWindow() {
  static const ATOM registered = [] {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = onWindowMessage;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kWindowClass;
    return RegisterClassExW(&windowClass);
  }();
  if (registered == 0) return nullptr;
  return CreateWindowExW(WS_EX_TOOLWINDOW, kWindowClass, L"Quorvel", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                         GetModuleHandleW(nullptr), nullptr);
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
    // Without a window (no desktop) the console's requests still arrive.
    HWND window = createStopWindow();
    HANDLE events[] = {state->finished.get(), state->stop.get()};
    for (;;) {
      const DWORD which = MsgWaitForMultipleObjects(2, events, FALSE, INFINITE, QS_ALLINPUT);
      if (which == WAIT_OBJECT_0 + 2) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        continue;
      }
      if (which != WAIT_OBJECT_0 + 1) break;
      if (state->onStop) state->onStop();
    }
    if (window != nullptr) DestroyWindow(window);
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
