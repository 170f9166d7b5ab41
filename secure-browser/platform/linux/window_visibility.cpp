#include "platform/window_visibility.hpp"

#include <gtk/gtk.h>

namespace quorvel::securebrowser::platform {

// The webview library's native window on Linux is a GtkWindow.
void ShowWindow(void* nativeWindow) {
  if (nativeWindow == nullptr) return;
  auto* window = GTK_WINDOW(nativeWindow);
  gtk_widget_set_visible(GTK_WIDGET(window), TRUE);
  gtk_window_present(window);
}

void HideWindow(void* nativeWindow) {
  if (nativeWindow == nullptr) return;
  gtk_widget_set_visible(GTK_WIDGET(nativeWindow), FALSE);
}

}  // namespace quorvel::securebrowser::platform
