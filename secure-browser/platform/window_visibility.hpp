// Showing and hiding the native top-level window of the secure browser (window thread only).
#pragma once

namespace quorvel::securebrowser::platform {

// Shows the window, brings it to the top and gives it the keyboard focus.
void ShowWindow(void* nativeWindow);
void HideWindow(void* nativeWindow);

}  // namespace quorvel::securebrowser::platform
