// The webview library's functions on Windows, found in libwebview.dll (beside the program) when
// first called. The library is built with Microsoft's compiler and needs its C++ runtime: loaded
// this way, a machine without that runtime or without the WebView2 runtime still runs every part
// of the program that opens no window (the command line, browser mode), and the window's start
// fails with a message instead of the program not starting at all.
#include "webview_api.h"

#include "platform/programs.hpp"
#include "platform/webview_host.hpp"
#include "platform/windows/win32.hpp"

namespace {

HMODULE library() {
  static HMODULE module = [] {
    HMODULE loaded = nullptr;
    // From the program's own folder only, never from the current folder or the search path.
    if (auto program = quorvel::platform::runningProgramPath()) {
      const auto path = program->parent_path() / L"libwebview.dll";
      loaded = LoadLibraryExW(path.c_str(), nullptr,
                              LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    }
    return loaded;
  }();
  return module;
}

}  // namespace

namespace quorvel::platform {

std::string windowUnavailableReason() {
  if (library() == nullptr) {
    return "the Microsoft Visual C++ Redistributable (x64) is required: install it from "
           "https://aka.ms/vs/17/release/vc_redist.x64.exe and start the program again "
           "(libwebview.dll could not be loaded)";
  }
  return "Microsoft Edge WebView2 Runtime is required: install it from "
         "https://developer.microsoft.com/microsoft-edge/webview2/ and start the program again";
}

}  // namespace quorvel::platform

void* quorvelWebviewFunction(const char* name) {
  HMODULE module = library();
  if (module == nullptr) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(module, name));
}

#include "platform/webview_forwarders.hpp"
