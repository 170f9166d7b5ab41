// WebView2 under the webview library, reached through the library's C API alone (the WebView2
// SDK's headers are not available to this build). The interface files are served over HTTP on
// 127.0.0.1 by this program; a script run at the start of every document keeps the window on them.
#include "platform/webview_host.hpp"

#include <httplib.h>

#include "platform/windows/win32.hpp"

#include <shobjidl.h>

#include <memory>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "common/json_codec.hpp"

namespace quorvel::platform {
namespace {

// The server of one window's interface files; it lives as long as the program.
class InterfaceServer {
 public:
  explicit InterfaceServer(ServedFileLookup lookup) : lookup_(std::move(lookup)) {}
  ~InterfaceServer() {
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }

  Result<int> start() {
    server_.new_task_queue = [] { return new httplib::ThreadPool(2); };
    server_.set_read_timeout(5, 0);
    server_.set_payload_max_length(0);
    server_.Get(R"(/.*)", [this](const httplib::Request& request, httplib::Response& response) {
      // Only requests addressed to this server by its own address: a page elsewhere that has its
      // name resolve to 127.0.0.1 reads nothing.
      if (request.get_header_value("Host") != host_) {
        response.status = 403;
        return;
      }
      auto file = lookup_(request.path);
      if (!file) {
        response.status = 404;
        return;
      }
      response.set_content(std::string(file->bytes), std::string(file->mimeType));
      response.set_header("Cache-Control", "no-store");
      response.set_header("X-Content-Type-Options", "nosniff");
    });
    const int port = server_.bind_to_any_port("127.0.0.1");
    if (port <= 0) return fail("the interface's local server could not start");
    host_ = fmt::format("127.0.0.1:{}", port);
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    return port;
  }

 private:
  ServedFileLookup lookup_;
  httplib::Server server_;
  std::string host_;
  std::thread thread_;
};

std::mutex serversMutex;
std::vector<std::unique_ptr<InterfaceServer>>& servers() {
  static std::vector<std::unique_ptr<InterfaceServer>> all;
  return all;
}

// Run first in every document. On any page but the interface's, the bridge to this program is cut
// before the page's own scripts run, and the window goes back to the interface.
constexpr const char* kGuardScript = R"((function () {
  var home = %ORIGIN%;
  if (location.origin === home) return;
  try {
    var bridge = window.chrome && window.chrome.webview;
    if (bridge) { bridge.postMessage = function () {}; bridge.addEventListener = function () {}; }
  } catch (e) {}
  try { Object.defineProperty(window, "chrome", { value: undefined, configurable: false }); } catch (e) {}
  try { delete window.__webview__; } catch (e) {}
  location.replace(home + "/");
})();)";

constexpr const char* kPageStartedBinding = "__quorvelPageStarted";

struct PageStarted {
  webview_t window;
  std::function<void()> action;
};

std::string resultText(HRESULT result) { return win32::errorText(static_cast<DWORD>(result)); }

Result<std::string> runOpenFileDialog(HWND owner, const FileDialogRequest& request) {
  const HRESULT initialised = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  const bool mustUninitialise = SUCCEEDED(initialised);
  struct Uninitialise {
    bool active;
    ~Uninitialise() {
      if (active) CoUninitialize();
    }
  } uninitialise{mustUninitialise};

  IFileOpenDialog* dialog = nullptr;
  HRESULT result = CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog));
  if (FAILED(result)) return fail("the open-file dialog could not be shown: {}", resultText(result));
  std::unique_ptr<IFileOpenDialog, void (*)(IFileOpenDialog*)> owned(dialog, [](IFileOpenDialog* d) { d->Release(); });

  dialog->SetOptions(FOS_FILEMUSTEXIST | FOS_PATHMUSTEXIST | FOS_FORCEFILESYSTEM);
  if (!request.title.empty()) dialog->SetTitle(win32::wide(request.title).c_str());
  if (!request.directory.empty()) {
    IShellItem* folder = nullptr;
    if (SUCCEEDED(SHCreateItemFromParsingName(win32::wide(request.directory).c_str(), nullptr, IID_PPV_ARGS(&folder)))) {
      dialog->SetFolder(folder);
      folder->Release();
    }
  }
  if (!request.filename.empty()) dialog->SetFileName(win32::wide(request.filename).c_str());

  result = dialog->Show(owner);
  if (result == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return std::string();
  if (FAILED(result)) return fail("the open-file dialog failed: {}", resultText(result));
  IShellItem* chosen = nullptr;
  result = dialog->GetResult(&chosen);
  if (FAILED(result)) return fail("the chosen file could not be read: {}", resultText(result));
  PWSTR path = nullptr;
  result = chosen->GetDisplayName(SIGDN_FILESYSPATH, &path);
  chosen->Release();
  if (FAILED(result)) return fail("the chosen file has no path: {}", resultText(result));
  std::string utf8 = win32::narrow(path);
  CoTaskMemFree(path);
  return utf8;
}

struct PendingDialog {
  FileDialogRequest request;
  std::function<void(Result<std::string>)> done;
};

}  // namespace

Result<std::string> serveInterfaceFiles(webview_t window, ServedFileLookup lookup) {
  auto server = std::make_unique<InterfaceServer>(std::move(lookup));
  auto port = server->start();
  if (!port) return std::unexpected(port.error());
  {
    std::lock_guard lock(serversMutex);
    servers().push_back(std::move(server));
  }
  const std::string origin = fmt::format("http://127.0.0.1:{}", *port);
  std::string guard = kGuardScript;
  guard.replace(guard.find("%ORIGIN%"), 8, Json(origin).dump());
  webview_init(window, guard.c_str());
  return origin + "/";
}

// The window's background is the page's own under WebView2.
void setPageBackground(webview_t, double, double, double, double) {}

// No load notice reaches the C API: each document of the interface reports its start itself.
void onPageLoadStarted(webview_t window, std::function<void()> action) {
  auto* started = new PageStarted{window, std::move(action)};  // lives as long as the window's binding
  webview_bind(
      window, kPageStartedBinding,
      [](const char* id, const char*, void* arg) {
        auto* notice = static_cast<PageStarted*>(arg);
        notice->action();
        webview_return(notice->window, id, 0, "null");
      },
      started);
  webview_init(window, fmt::format("setTimeout(function () {{ if (window.{0}) window.{0}(); }}, 0);",
                                   kPageStartedBinding)
                           .c_str());
}

void showOpenFileDialog(webview_t window, const FileDialogRequest& request,
                        std::function<void(Result<std::string>)> done) {
  // The dialog is modal and runs its own message loop; dispatched, it opens once the caller has
  // returned, as the other systems' dialogs do.
  auto* pending = new PendingDialog{request, std::move(done)};
  const auto status = webview_dispatch(
      window,
      [](webview_t w, void* arg) {
        std::unique_ptr<PendingDialog> owned(static_cast<PendingDialog*>(arg));
        owned->done(runOpenFileDialog(static_cast<HWND>(webview_get_window(w)), owned->request));
      },
      pending);
  if (status != WEBVIEW_ERROR_OK) {
    std::unique_ptr<PendingDialog> owned(pending);
    owned->done(fail("the open-file dialog could not be shown"));
  }
}

}  // namespace quorvel::platform
