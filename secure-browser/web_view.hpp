// The browser window as the rest of the secure browser drives it. One implementation holds the
// webview library's window (webview_window.hpp); tests use a fake.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "common/error.hpp"

namespace quorvel::securebrowser {

// The size hint of SetSize; the webview library's own values.
enum class Hint : int { HintNone = 0, HintMin = 1, HintMax = 2, HintFixed = 3 };

// How a page call of a bound function is settled: status 0 resolves the page's promise with the
// JSON value `json`, -1 rejects it with `json` (the JSON text of the error message).
struct BindingAnswer {
  int status = 0;
  std::string json = "null";
  bool operator==(const BindingAnswer&) const = default;
};

// Called on the window thread with the JSON array of the arguments the page passed.
using BindingCallback = std::function<BindingAnswer(std::string_view request)>;

// Called on the window thread with the address of every load the view is about to start in any
// frame (asked for by the program, a page, a redirect or a frame); true lets it load.
using NavigationFilter = std::function<bool(const std::string& address)>;

class WebView {
 public:
  virtual ~WebView() = default;
  // Window thread unless said otherwise.
  virtual Result<void> Bind(const std::string& name, BindingCallback callback) = 0;
  virtual void Destroy() = 0;
  // Any thread: runs the function on the window thread, later.
  virtual void Dispatch(std::function<void()> function) = 0;
  virtual void Eval(const std::string& javascript) = 0;
  virtual void Hide() = 0;
  virtual void Init(const std::string& javascript) = 0;
  // The address of the page in the main frame; empty before the first page.
  virtual std::string Location() = 0;
  virtual void Navigate(const std::string& url) = 0;
  virtual void Run() = 0;
  virtual void SetHtml(const std::string& html) = 0;
  // Puts every load through the filter from now on (set once); new windows are never opened.
  virtual void SetNavigationFilter(NavigationFilter filter) = 0;
  virtual void SetSize(int width, int height, Hint hint) = 0;
  virtual void SetTitle(const std::string& title) = 0;
  // Shows the window, raises it and gives it the keyboard focus.
  virtual void Show() = 0;
  // Any thread: ends the event loop.
  virtual void Terminate() = 0;
  // Any thread: the native window handle.
  virtual void* Window() = 0;
};

}  // namespace quorvel::securebrowser
