// What the window library (libquorvel-window.so) offers the program that loads it: the web view
// functions of webview_host.hpp, made there with GTK 4 and WebKitGTK. The library and the program
// are built together; `size` guards against a stale copy of the library beside the program.
#pragma once

#include "platform/webview_host.hpp"

namespace quorvel::platform {

struct WindowHost {
  std::size_t size = sizeof(WindowHost);
  Result<std::string> (*serveInterfaceFiles)(webview_t, ServedFileLookup);
  void (*setPageBackground)(webview_t, double, double, double, double);
  void (*onPageLoadStarted)(webview_t, std::function<void()>);
  void (*showOpenFileDialog)(webview_t, const FileDialogRequest&, std::function<void(Result<std::string>)>);
};

// The one function the library exports by name (extern "C", so no name mangling); the webview
// library's own functions are found through the same handle.
inline constexpr const char* windowHostEntry = "quorvel_window_host";
using WindowHostEntry = const WindowHost* (*)();

}  // namespace quorvel::platform
