#include "platform/window_visibility.hpp"

#include "platform/windows/win32.hpp"

namespace quorvel::securebrowser::platform {

// The webview library's native window on Windows is the top-level HWND.
void ShowWindow(void* nativeWindow) {
  if (nativeWindow == nullptr) return;
  auto* window = static_cast<HWND>(nativeWindow);
  ::ShowWindow(window, IsIconic(window) ? SW_RESTORE : SW_SHOW);
  BringWindowToTop(window);
  SetForegroundWindow(window);
  SetFocus(window);
}

void HideWindow(void* nativeWindow) {
  if (nativeWindow == nullptr) return;
  ::ShowWindow(static_cast<HWND>(nativeWindow), SW_HIDE);
}

}  // namespace quorvel::securebrowser::platform
