// What the native window needs of the system web view beyond the webview library's own calls:
// serving the built-in interface files, the page background, page-load notices and the native
// open-file dialog. Every function runs on the window thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.hpp"
#include "webview_api.h"

namespace quorvel::platform {

// Why webview_create made no window, in words for the user: on Linux no display or no web view;
// on Windows the runtime that is missing (the WebView2 runtime, or the C++ runtime the webview
// library needs), with where to get it.
std::string windowUnavailableReason();

struct ServedFile {
  std::string_view mimeType;
  std::string_view bytes;  // must stay valid for the whole run
};
using ServedFileLookup = std::function<std::optional<ServedFile>(std::string_view path)>;

// Serves the files under the program's own address scheme and keeps the view on them: navigating
// to any other address (and opening new windows) is refused, so no outside page ever sees the
// program's bound functions. Answers the start address of the interface.
Result<std::string> serveInterfaceFiles(webview_t window, ServedFileLookup lookup);

// The colour behind the page, each part from 0 to 1.
void setPageBackground(webview_t window, double red, double green, double blue, double alpha);

// Runs `action` each time the view starts loading a page (the old page is going away).
void onPageLoadStarted(webview_t window, std::function<void()> action);

struct FileDialogRequest {
  std::string title;
  std::string directory;  // empty: the dialog's own choice
  std::string filename;   // empty: none suggested
};

// Shows the system's open-file dialog over the window and returns at once; `done` runs later on
// the window thread with the chosen path, empty text when the user cancelled, or an error.
void showOpenFileDialog(webview_t window, const FileDialogRequest& request,
                        std::function<void(Result<std::string>)> done);

}  // namespace quorvel::platform
