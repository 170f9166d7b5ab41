/*
 * Adapts the webview C library, whose callbacks are plain functions with one void* argument, to
 * the std::function callbacks of WebView. Dispatch and Bind put the function in a process-wide
 * table and give the library a key, directly or inside a BindingContext. On the window thread
 * runDispatched and runBinding look the key up under the lock and call the function once the lock
 * is released. A dispatched function leaves the table as it runs; a binding stays until Destroy,
 * which ends the library's window before it drops the bindings.
 */
#include "webview_window.hpp"

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "platform/navigation_policy.hpp"
#include "platform/window_visibility.hpp"
#include "webview_api.h"

namespace quorvel::securebrowser {
namespace {

// Functions waiting to run on the window thread and the call wrappers of bound functions: two
// process-wide tables under one lock, keyed from one shared index. The key travels through the
// library as the callback's argument, so no pointer to a table entry ever leaves the lock.
struct Tables {
  std::mutex mutex;
  std::map<std::intptr_t, std::function<void()>> pending;
  std::map<std::intptr_t, BindingCallback> bindings;
  std::intptr_t index = 0;

  template <typename Map, typename Value>
  std::intptr_t store(Map& map, Value value) {
    // Callers must not hold the mutex, which is not recursive. Keys in use in either table are
    // skipped: with index 4 and key 4 still bound, the new key is 5 and index moves on to 6.
    std::lock_guard lock(mutex);
    while (pending.contains(index) || bindings.contains(index)) ++index;
    std::intptr_t key = index++;
    map.emplace(key, std::move(value));
    return key;
  }
};

Tables& tables() {
  // Built on the first call; the language makes that initialization thread-safe, so a Dispatch
  // from any thread may be the first user.
  static Tables t;
  return t;
}

// What the library hands back to a binding's callback; lives as long as the window.
struct BindingContext {
  webview_t window;
  std::intptr_t key;
};

void runDispatched(webview_t, void* arg) {
  std::function<void()> function;
  {
    auto& t = tables();
    std::lock_guard lock(t.mutex);
    auto found = t.pending.find(reinterpret_cast<std::intptr_t>(arg));
    if (found == t.pending.end()) return;
    // Moved out and erased under the lock, so a dispatched function runs at most once. It is
    // called after the lock is released because it may itself call Dispatch or Bind, which lock
    // the same mutex.
    function = std::move(found->second);
    t.pending.erase(found);
  }
  if (function) function();
}

void runBinding(const char* id, const char* request, void* arg) {
  auto* context = static_cast<BindingContext*>(arg);
  BindingCallback callback;
  {
    auto& t = tables();
    std::lock_guard lock(t.mutex);
    auto found = t.bindings.find(context->key);
    // Copied, not moved: the page may call the function again, and the copy stays valid if the
    // entry is erased during the call.
    if (found != t.bindings.end()) callback = found->second;
  }
  // A missing request text counts as an empty argument list. A key no longer in the table is
  // answered with -1, so the page's promise is rejected rather than left waiting.
  BindingAnswer answer = callback ? callback(request != nullptr ? request : "[]")
                                  : BindingAnswer{-1, "\"function is no longer bound\""};
  webview_return(context->window, id, answer.status, answer.json.c_str());
}

class WebviewWindow final : public WebView {
 public:
  explicit WebviewWindow(webview_t w) : w_(w) {}
  ~WebviewWindow() override { Destroy(); }

  Result<void> Bind(const std::string& name, BindingCallback callback) override {
    if (w_ == nullptr) return fail("the window is gone");
    auto key = tables().store(tables().bindings, std::move(callback));
    // The library keeps this raw pointer, so each context has its own allocation: growing the
    // vector moves the unique_ptrs but not the contexts.
    contexts_.push_back(std::make_unique<BindingContext>(BindingContext{w_, key}));
    if (auto status = webview_bind(w_, name.c_str(), &runBinding, contexts_.back().get()); status != WEBVIEW_ERROR_OK) {
      std::lock_guard lock(tables().mutex);
      tables().bindings.erase(key);
      return fail("webview_bind failed with status {}", static_cast<int>(status));
    }
    return {};
  }

  void Destroy() override {
    // The destructor calls this too, so a second call must do nothing.
    if (w_ == nullptr) return;
    webview_destroy(w_);
    w_ = nullptr;
    std::lock_guard lock(tables().mutex);
    for (const auto& context : contexts_) tables().bindings.erase(context->key);
  }

  void Dispatch(std::function<void()> function) override {
    auto key = tables().store(tables().pending, std::move(function));
    // The key itself travels as the pointer value; it is cast back in runDispatched and never
    // dereferenced.
    webview_dispatch(w_, &runDispatched, reinterpret_cast<void*>(key));
  }

  void Eval(const std::string& javascript) override { webview_eval(w_, javascript.c_str()); }
  void Hide() override { platform::HideWindow(Window()); }
  void Init(const std::string& javascript) override { webview_init(w_, javascript.c_str()); }
  std::string Location() override { return platform::MainFrameAddress(w_); }
  void Navigate(const std::string& url) override { webview_navigate(w_, url.c_str()); }
  void Run() override { webview_run(w_); }
  void SetHtml(const std::string& html) override { webview_set_html(w_, html.c_str()); }
  void SetNavigationFilter(NavigationFilter filter) override {
    platform::FilterLoads(w_, std::move(filter));
  }
  void SetSize(int width, int height, Hint hint) override {
    webview_set_size(w_, width, height, static_cast<webview_hint_t>(hint));
  }
  void SetTitle(const std::string& title) override { webview_set_title(w_, title.c_str()); }
  void Show() override { platform::ShowWindow(Window()); }
  void Terminate() override { webview_terminate(w_); }
  void* Window() override { return webview_get_window(w_); }

 private:
  webview_t w_;
  std::vector<std::unique_ptr<BindingContext>> contexts_;
};

}  // namespace

Result<std::unique_ptr<WebView>> NewWindow(bool debug) {
  webview_t w = webview_create(debug ? 1 : 0, nullptr);
  if (w == nullptr) return fail("failed to create the browser window");
  return std::unique_ptr<WebView>(new WebviewWindow(w));
}

}  // namespace quorvel::securebrowser
