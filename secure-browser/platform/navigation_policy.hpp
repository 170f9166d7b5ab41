// What the secure browser needs of the system web view beyond the webview library's calls: a say
// in every load, and the address of the page shown (window thread only). `browserController` is
// the library's native browser controller (WEBVIEW_NATIVE_HANDLE_KIND_BROWSER_CONTROLLER).
#pragma once

#include <functional>
#include <string>

namespace quorvel::securebrowser::platform {

// Asks `mayLoad` before each load in any frame of the view and stops the loads it refuses;
// requests to open a new window are always refused.
void FilterLoads(void* browserController, std::function<bool(const std::string& address)> mayLoad);

// The address of the page in the view's main frame; empty before the first page.
std::string MainFrameAddress(void* browserController);

}  // namespace quorvel::securebrowser::platform
