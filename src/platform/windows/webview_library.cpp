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

template <typename Function>
Function find(const char* name) {
  HMODULE module = library();
  if (module == nullptr) return nullptr;
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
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

// Each function calls the library's own when it is there; otherwise the window functions fail as
// they do when the window cannot be made (webview_create answers NULL).
#define QUORVEL_FORWARD(result, name, fallback, parameters, arguments)        \
  extern "C" result name parameters {                                       \
    static const auto function = find<result(*) parameters>(#name);        \
    if (function == nullptr) return fallback;                               \
    return function arguments;                                              \
  }

QUORVEL_FORWARD(webview_t, webview_create, nullptr, (int debug, void* window), (debug, window))
QUORVEL_FORWARD(webview_error_t, webview_destroy, WEBVIEW_ERROR_NOT_FOUND, (webview_t w), (w))
QUORVEL_FORWARD(webview_error_t, webview_run, WEBVIEW_ERROR_NOT_FOUND, (webview_t w), (w))
QUORVEL_FORWARD(webview_error_t, webview_terminate, WEBVIEW_ERROR_NOT_FOUND, (webview_t w), (w))
QUORVEL_FORWARD(webview_error_t, webview_dispatch, WEBVIEW_ERROR_NOT_FOUND,
                (webview_t w, void (*fn)(webview_t, void*), void* arg), (w, fn, arg))
QUORVEL_FORWARD(void*, webview_get_window, nullptr, (webview_t w), (w))
QUORVEL_FORWARD(void*, webview_get_native_handle, nullptr, (webview_t w, webview_native_handle_kind_t kind), (w, kind))
QUORVEL_FORWARD(webview_error_t, webview_set_title, WEBVIEW_ERROR_NOT_FOUND, (webview_t w, const char* title), (w, title))
QUORVEL_FORWARD(webview_error_t, webview_set_size, WEBVIEW_ERROR_NOT_FOUND,
                (webview_t w, int width, int height, webview_hint_t hints), (w, width, height, hints))
QUORVEL_FORWARD(webview_error_t, webview_navigate, WEBVIEW_ERROR_NOT_FOUND, (webview_t w, const char* url), (w, url))
QUORVEL_FORWARD(webview_error_t, webview_set_html, WEBVIEW_ERROR_NOT_FOUND, (webview_t w, const char* html), (w, html))
QUORVEL_FORWARD(webview_error_t, webview_init, WEBVIEW_ERROR_NOT_FOUND, (webview_t w, const char* js), (w, js))
QUORVEL_FORWARD(webview_error_t, webview_eval, WEBVIEW_ERROR_NOT_FOUND, (webview_t w, const char* js), (w, js))
QUORVEL_FORWARD(webview_error_t, webview_bind, WEBVIEW_ERROR_NOT_FOUND,
                (webview_t w, const char* name, void (*fn)(const char*, const char*, void*), void* arg),
                (w, name, fn, arg))
QUORVEL_FORWARD(webview_error_t, webview_unbind, WEBVIEW_ERROR_NOT_FOUND, (webview_t w, const char* name), (w, name))
QUORVEL_FORWARD(webview_error_t, webview_return, WEBVIEW_ERROR_NOT_FOUND,
                (webview_t w, const char* id, int status, const char* result), (w, id, status, result))
