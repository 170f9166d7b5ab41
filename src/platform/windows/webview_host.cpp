// WebView2 under the webview library, reached through the library's C API alone (the WebView2
// SDK's headers are not available to this build). The interface files are served over HTTP on
// 127.0.0.1 by this program; a script run at the start of every document keeps the window on them.
#include "platform/webview_host.hpp"

#include "platform/windows/win32.hpp"

#include <shobjidl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <memory>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "common/json_codec.hpp"
#include "protocol/socket_stream.hpp"

namespace quorvel::platform {
namespace {

// The server of one window's interface files; it lives as long as the program. Only GET requests
// for the files, one request per connection, read with a deadline and a size limit.
class InterfaceServer {
 public:
  explicit InterfaceServer(ServedFileLookup lookup) : lookup_(std::move(lookup)), acceptor_(io_) {}
  ~InterfaceServer() {
    running_ = false;
    protocol::wakeAcceptor(acceptor_);
    if (thread_.joinable()) thread_.join();
  }

  Result<int> start() {
    if (auto bound = protocol::bindExclusively(acceptor_, {asio::ip::address_v4::loopback(), 0}); !bound) {
      return fail("the interface's local server could not start: {}", bound.error().message);
    }
    const int port = acceptor_.local_endpoint().port();
    host_ = fmt::format("127.0.0.1:{}", port);
    thread_ = std::thread([this] { acceptLoop(); });
    return port;
  }

 private:
  static constexpr std::size_t kMaxRequestHead = 16 * 1024;

  void acceptLoop() {
    while (running_) {
      auto socket = std::make_shared<asio::ip::tcp::socket>(io_);
      asio::error_code ec;
      acceptor_.accept(*socket, ec);
      if (!running_) break;
      if (ec) continue;
      std::thread([this, socket] { answer(*socket); }).detach();
    }
  }

  void answer(asio::ip::tcp::socket& socket) {
    protocol::SocketReader reader(socket);
    reader.setDeadline(std::chrono::steady_clock::now() + std::chrono::seconds(5));
    std::string head;
    char buffer[2048];
    while (head.find("\r\n\r\n") == std::string::npos) {
      auto got = reader.read(buffer, sizeof buffer);
      if (!got || *got == 0 || head.size() + *got > kMaxRequestHead) return;
      head.append(buffer, *got);
    }
    std::string_view text(head);
    const auto lineEnd = text.find("\r\n");
    const std::string_view line = text.substr(0, lineEnd);
    std::string_view host;
    for (std::size_t at = lineEnd + 2; at < text.size();) {
      const auto end = text.find("\r\n", at);
      const std::string_view field = text.substr(at, end - at);
      if (field.empty()) break;
      if (const auto colon = field.find(':'); colon != std::string_view::npos) {
        std::string name(field.substr(0, colon));
        std::ranges::transform(name, name.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        std::string_view value = field.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
        if (name == "host") host = value;
      }
      at = end + 2;
    }
    std::string response;
    if (!line.starts_with("GET /") || !line.ends_with(" HTTP/1.1")) {
      response = "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    } else if (host != host_) {
      // Only requests addressed to this server by its own address: a page elsewhere that has its
      // name resolve to 127.0.0.1 reads nothing.
      response = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    } else {
      std::string_view path = line.substr(4, line.size() - 4 - 9);
      path = path.substr(0, path.find_first_of("?#"));
      if (auto file = lookup_(path)) {
        response = fmt::format(
            "HTTP/1.1 200 OK\r\nContent-Type: {}\r\nContent-Length: {}\r\nCache-Control: no-store\r\n"
            "X-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n",
            file->mimeType, file->bytes.size());
        response.append(file->bytes);
      } else {
        response = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      }
    }
    protocol::SocketWriter writer(socket);
    (void)writer.write(response.data(), response.size());
    protocol::shutdownSocket(socket);
  }

  ServedFileLookup lookup_;
  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  std::atomic<bool> running_{true};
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

std::string widenError(HRESULT result) { return win32::errorText(static_cast<DWORD>(result)); }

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
  if (FAILED(result)) return fail("the open-file dialog could not be shown: {}", widenError(result));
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
  if (FAILED(result)) return fail("the open-file dialog failed: {}", widenError(result));
  IShellItem* chosen = nullptr;
  result = dialog->GetResult(&chosen);
  if (FAILED(result)) return fail("the chosen file could not be read: {}", widenError(result));
  PWSTR path = nullptr;
  result = chosen->GetDisplayName(SIGDN_FILESYSPATH, &path);
  chosen->Release();
  if (FAILED(result)) return fail("the chosen file has no path: {}", widenError(result));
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
