// The window library's entry. Everything else in the library is hidden: its copies of the
// webview_host.hpp functions never stand in for the program's own, nor the other way round.
#include "platform/linux/window_module.hpp"

extern "C" __attribute__((visibility("default"))) const quorvel::platform::WindowHost* quorvel_window_host() {
  using namespace quorvel::platform;
  static const WindowHost host{
      .serveInterfaceFiles = &serveInterfaceFiles,
      .setPageBackground = &setPageBackground,
      .onPageLoadStarted = &onPageLoadStarted,
      .showOpenFileDialog = &showOpenFileDialog,
  };
  return &host;
}
