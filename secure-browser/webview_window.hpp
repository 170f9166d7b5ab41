// The browser window on the webview library. The window thread is the thread that made the
// window; window operations must come from it, except Dispatch, Terminate and Window.
#pragma once

#include <memory>

#include "web_view.hpp"

namespace quorvel::securebrowser {

// Makes the window and its web view (developer tools on with `debug`). Fails when there is no
// display or no web engine.
Result<std::unique_ptr<WebView>> NewWindow(bool debug);

}  // namespace quorvel::securebrowser
