// What the secure browser needs of the system web view beyond the webview library's calls: a say
// in every load, and the address of the page shown (window thread only). `view` is the webview
// library's window.
#pragma once

#include <functional>
#include <string>

#include "webview_api.h"

namespace quorvel::securebrowser::platform {

// Asks `mayLoad` before each load in any frame of the view and stops the loads it refuses;
// requests to open a new window are always refused.
void FilterLoads(webview_t view, std::function<bool(const std::string& address)> mayLoad);

// The address of the page in the view's main frame; empty before the first page.
std::string MainFrameAddress(webview_t view);

}  // namespace quorvel::securebrowser::platform
