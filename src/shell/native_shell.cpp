// The native window: a webview window showing the built-in interface, one bound page function per
// App operation (`quorvel_<Name>`), App's events delivered to the page, the system open-file dialog.
//
// Threads: the window thread (the one that runs the webview loop) owns the view and everything
// that touches it; calls run on threads of their own and hand their answers back through
// webview_dispatch. Events are delivered on the window thread too, in the order they were emitted,
// and are held while no page is ready for them: before the first page has loaded its event layer
// (it calls `quorvel__ready`), and again from the start of each page load until the new page calls.
//
// Test hook (only for the window test and the bridge benchmark): QUORVEL_TEST_SELF_TEST=REPORT.json
// makes the page run its self-test (the interface's selfTest.ts), emits the event it waits for
// before the page exists, and writes the page's report to that file. With
// QUORVEL_TEST_SELF_TEST_OPEN_FILE=PATH the page also opens the open-file dialog twice, expecting
// the test to choose PATH in the first and to cancel the second.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "app/operations.hpp"
#include "common/json_codec.hpp"
#include "platform/stop_signals.hpp"
#include "platform/webview_host.hpp"
#include "shell/call_bridge.hpp"
#include "shell/embedded_files.hpp"
#include "shell/shell.hpp"

namespace quorvel::shell {
namespace {

class NativeShell;

struct Binding {
  NativeShell* shell;
  std::string name;
};

class NativeShell final : public ShellContext {
 public:
  NativeShell(App& app, const WindowOptions& options) : app_(app), options_(options) {}
  ~NativeShell() override {
    if (window_ != nullptr) webview_destroy(window_);
  }

  Result<void> open();
  void run();
  // After the loop: answers open dialogs empty and stops taking work for the window.
  void close();
  // Waits for the calls still running (their answers are dropped) and destroys the window.
  void finish();

  void EmitEvent(std::string_view name, std::optional<std::string> payloadJson) override;
  Result<std::string> OpenFileDialog(const OpenFileDialogOptions& options) override;
  void Quit() override;

  void emitSelfTestEvent();

 private:
  struct DialogWait {
    std::mutex mutex;
    std::condition_variable answered;
    std::optional<Result<std::string>> answer;
    void settle(Result<std::string> value) {
      std::lock_guard lock(mutex);
      if (!answer) answer = std::move(value);
      answered.notify_all();
    }
  };

  // Runs `work` on the window thread; false once the window loop has ended.
  bool post(std::function<void()> work);
  static void runPosted(webview_t, void* data);
  void bindOperations();
  void bindInternal(const char* name, void (*handler)(const char*, const char*, void*));
  void startCall(const std::string& id, const std::string& name, const std::string& request);
  void deliver(std::string script);  // window thread
  void pageReady();                  // window thread

  App& app_;
  WindowOptions options_;
  webview_t window_ = nullptr;
  std::thread::id windowThread_;
  std::vector<std::unique_ptr<Binding>> bindings_;
  CallThreads calls_;

  std::mutex mutex_;
  bool alive_ = true;  // the loop still takes posted work
  std::atomic<bool> quitRequested_{false};
  std::vector<std::shared_ptr<DialogWait>> dialogs_;

  // Window thread only.
  bool loopEnded_ = false;
  bool pageReady_ = false;
  std::deque<std::string> held_;
  std::string selfTestReport_;
};

void NativeShell::runPosted(webview_t, void* data) {
  std::unique_ptr<std::pair<NativeShell*, std::function<void()>>> item(
      static_cast<std::pair<NativeShell*, std::function<void()>>*>(data));
  // Work still queued when the loop ended is dropped (the window may be going away).
  if (!item->first->loopEnded_) item->second();
}

bool NativeShell::post(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  if (!alive_ || window_ == nullptr) return false;
  auto* item = new std::pair<NativeShell*, std::function<void()>>(this, std::move(work));
  if (webview_dispatch(window_, runPosted, item) != WEBVIEW_ERROR_OK) {
    delete item;
    return false;
  }
  return true;
}

Result<void> NativeShell::open() {
  webview_t created = webview_create(0, nullptr);
  {
    std::lock_guard lock(mutex_);
    window_ = created;
  }
  if (window_ == nullptr) {
    return fail("{}", platform::windowUnavailableReason());
  }
  windowThread_ = std::this_thread::get_id();
  webview_set_title(window_, options_.title.c_str());
  webview_set_size(window_, options_.minWidth, options_.minHeight, WEBVIEW_HINT_MIN);
  webview_set_size(window_, options_.width, options_.height, WEBVIEW_HINT_NONE);
  platform::setPageBackground(window_, options_.red, options_.green, options_.blue, options_.alpha);
  platform::onPageLoadStarted(window_, [this] { pageReady_ = false; });

  bindOperations();
  bindInternal("quorvel__ready", [](const char* id, const char*, void* arg) {
    auto* shell = static_cast<NativeShell*>(arg);
    shell->pageReady();
    webview_return(shell->window_, id, 0, "null");
  });
  if (const char* report = std::getenv("QUORVEL_TEST_SELF_TEST"); report != nullptr && *report != '\0') {
    selfTestReport_ = report;
    const char* rounds = std::getenv("QUORVEL_TEST_SELF_TEST_ROUNDS");
    const char* pick = std::getenv("QUORVEL_TEST_SELF_TEST_OPEN_FILE");
    std::string init = "window.__quorvelSelfTest = {rounds: " +
                       std::to_string(rounds != nullptr ? std::max(1, std::atoi(rounds)) : 200) +
                       (pick != nullptr ? ", openFile: " + jsonString(pick) : std::string()) + "};";
    webview_init(window_, init.c_str());
    // Opens the open-file dialog from a call thread, as an operation would: [title] -> path.
    bindInternal("quorvel__selfTestOpenFile", [](const char* id, const char* request, void* arg) {
      auto* shell = static_cast<NativeShell*>(arg);
      auto parsed = parseJson(request);
      std::string title = parsed && parsed->is_array() && !parsed->empty() && (*parsed)[0].is_string()
                              ? (*parsed)[0].get<std::string>()
                              : "Open";
      shell->calls_.start([shell, id = std::string(id), title] {
        auto path = shell->OpenFileDialog({title, "", ""});
        std::string answer = jsonString(path ? *path : "error: " + path.error().message);
        shell->post([shell, id, answer] { webview_return(shell->window_, id.c_str(), 0, answer.c_str()); });
      });
    });
    bindInternal("quorvel__selfTestReport", [](const char* id, const char* request, void* arg) {
      auto* shell = static_cast<NativeShell*>(arg);
      // The request is the JSON list of the arguments: [report].
      auto parsed = parseJson(request);
      std::string report = parsed && parsed->is_array() && !parsed->empty() ? (*parsed)[0].dump() : request;
      std::ofstream(shell->selfTestReport_) << report << "\n";
      shell->options_.logger.Info("Self-test report written");
      webview_return(shell->window_, id, 0, "null");
    });
  }

  auto start = platform::serveInterfaceFiles(window_, [](std::string_view path) -> std::optional<platform::ServedFile> {
    const EmbeddedFile* file = findInterfaceFile(path);
    if (file == nullptr) return std::nullopt;
    return platform::ServedFile{file->mimeType, file->bytes};
  });
  if (!start) return std::unexpected(start.error());
  webview_navigate(window_, start->c_str());
  return {};
}

void NativeShell::bindInternal(const char* name, void (*handler)(const char*, const char*, void*)) {
  webview_bind(window_, name, handler, this);
}

void NativeShell::bindOperations() {
  for (const auto& op : operations()) {
    bindings_.push_back(std::make_unique<Binding>(Binding{this, std::string(op.name)}));
    std::string page = "quorvel_" + std::string(op.name);
    webview_bind(
        window_, page.c_str(),
        [](const char* id, const char* request, void* arg) {
          auto* binding = static_cast<Binding*>(arg);
          binding->shell->startCall(id, binding->name, request);
        },
        bindings_.back().get());
  }
}

void NativeShell::startCall(const std::string& id, const std::string& name, const std::string& request) {
  calls_.start([this, id, name, request] {
    auto result = callWithJsonArguments(app_, name, request);
    int status = result ? 0 : 1;
    std::string answer = result ? std::move(*result) : jsonString(result.error().message);
    post([this, id, status, answer = std::move(answer)] { webview_return(window_, id.c_str(), status, answer.c_str()); });
  });
}

void NativeShell::EmitEvent(std::string_view name, std::optional<std::string> payloadJson) {
  auto payload = eventPayloadJson(payloadJson);
  if (!payload) {
    options_.logger.Error("Event " + std::string(name) + " dropped: " + payload.error().message);
    return;
  }
  // Both parts are JSON, which is also valid script; the page's event layer defines the function.
  std::string script = "window.__quorvelDeliver(" + jsonString(name) + "," + *payload + ");";
  post([this, script = std::move(script)]() mutable { deliver(std::move(script)); });
}

void NativeShell::deliver(std::string script) {
  if (!pageReady_) {
    held_.push_back(std::move(script));
    return;
  }
  webview_eval(window_, script.c_str());
}

void NativeShell::pageReady() {
  pageReady_ = true;
  while (!held_.empty()) {
    webview_eval(window_, held_.front().c_str());
    held_.pop_front();
  }
}

Result<std::string> NativeShell::OpenFileDialog(const OpenFileDialogOptions& options) {
  if (std::this_thread::get_id() == windowThread_) return fail("the file dialog cannot be opened from the window thread");
  auto wait = std::make_shared<DialogWait>();
  {
    std::lock_guard lock(mutex_);
    if (!alive_) return std::string();
    dialogs_.push_back(wait);
  }
  platform::FileDialogRequest request{options.Title, options.DefaultDirectory, options.DefaultFilename};
  if (!post([this, wait, request] {
        platform::showOpenFileDialog(window_, request, [wait](Result<std::string> answer) { wait->settle(std::move(answer)); });
      })) {
    wait->settle(std::string());
  }
  std::unique_lock lock(wait->mutex);
  wait->answered.wait(lock, [&] { return wait->answer.has_value(); });
  Result<std::string> answer = std::move(*wait->answer);
  lock.unlock();
  std::lock_guard shellLock(mutex_);
  std::erase(dialogs_, wait);
  return answer;
}

void NativeShell::Quit() {
  quitRequested_ = true;
  post([this] { webview_terminate(window_); });
}

void NativeShell::emitSelfTestEvent() {
  if (selfTestReport_.empty()) return;
  EmitEvent("selfTest", std::string(R"({"early":true,"text":"\u00e9 \u2028 </script>"})"));
}

void NativeShell::run() {
  // A quit asked for before the window existed has nothing to post to; one asked for later is
  // queued for the loop.
  if (!quitRequested_) webview_run(window_);
  loopEnded_ = true;
}

void NativeShell::close() {
  std::vector<std::shared_ptr<DialogWait>> open;
  {
    std::lock_guard lock(mutex_);
    alive_ = false;
    open = dialogs_;
  }
  for (auto& wait : open) wait->settle(std::string());
}

void NativeShell::finish() {
  calls_.waitAll();
  webview_t window = nullptr;
  {
    std::lock_guard lock(mutex_);
    std::swap(window, window_);
  }
  if (window != nullptr) webview_destroy(window);
}

}  // namespace

Result<void> runNativeShell(App& app, const WindowOptions& options) {
  auto shell = std::make_shared<NativeShell>(app, options);
  // From here on a stop signal closes the window, even one that arrives while it opens.
  platform::StopSignalWatcher signals([shell] { shell->Quit(); });
  auto opened = shell->open();
  if (!opened) return opened;
  app.startup(shell);
  shell->emitSelfTestEvent();
  shell->run();
  shell->close();
  app.shutdown();
  shell->finish();
  return {};
}

}  // namespace quorvel::shell
