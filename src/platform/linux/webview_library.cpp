// The native window on Linux. GTK 4, WebKitGTK and the webview library come with
// libquorvel-window.so, loaded from the program's own folder when a window is first wanted: the
// command line and browser mode never load them (some 170 libraries, about 50 MB and 0.08 s of CPU
// at every start). While the library cannot be loaded no window opens, and the reason says why.
#include <dlfcn.h>

#include "platform/linux/window_module.hpp"
#include "platform/programs.hpp"

namespace {

using quorvel::platform::WindowHost;

struct WindowLibrary {
  void* handle = nullptr;
  const WindowHost* host = nullptr;
  std::string failure;  // why it did not load
};

const WindowLibrary& windowLibrary() {
  static const WindowLibrary library = [] {
    WindowLibrary loaded;
    auto program = quorvel::platform::runningProgramPath();
    if (!program) {
      loaded.failure = program.error().message;
      return loaded;
    }
    // By its full path, so never from the search path or the current folder.
    const auto path = program->parent_path() / "libquorvel-window.so";
    loaded.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (loaded.handle == nullptr) {
      const char* reason = dlerror();
      loaded.failure = reason != nullptr ? reason : "cannot load " + path.string();
      return loaded;
    }
    auto entry = reinterpret_cast<quorvel::platform::WindowHostEntry>(
        dlsym(loaded.handle, quorvel::platform::windowHostEntry));
    const WindowHost* host = entry != nullptr ? entry() : nullptr;
    if (host == nullptr || host->size != sizeof(WindowHost)) {
      loaded.failure = path.string() + " does not belong to this program";
      return loaded;
    }
    loaded.host = host;
    return loaded;
  }();
  return library;
}

const WindowHost* host() { return windowLibrary().host; }

}  // namespace

void* quorvelWebviewFunction(const char* name) {
  if (host() == nullptr) return nullptr;
  return dlsym(windowLibrary().handle, name);
}

#include "platform/webview_forwarders.hpp"

namespace quorvel::platform {

std::string windowUnavailableReason() {
  std::string reason = "cannot open the window (";
  reason += host() == nullptr ? "its libraries did not load: " + windowLibrary().failure
                              : "no display, or the web view runtime is missing";
  return reason + "); `Quorvel --serve` serves the interface to a web browser instead";
}

Result<std::string> serveInterfaceFiles(webview_t window, ServedFileLookup lookup) {
  if (host() == nullptr) return fail("the window's libraries did not load");
  return host()->serveInterfaceFiles(window, std::move(lookup));
}

void setPageBackground(webview_t window, double red, double green, double blue, double alpha) {
  if (host() != nullptr) host()->setPageBackground(window, red, green, blue, alpha);
}

void onPageLoadStarted(webview_t window, std::function<void()> action) {
  if (host() != nullptr) host()->onPageLoadStarted(window, std::move(action));
}

void showOpenFileDialog(webview_t window, const FileDialogRequest& request,
                        std::function<void(Result<std::string>)> done) {
  if (host() == nullptr) return done(fail("the window's libraries did not load"));
  host()->showOpenFileDialog(window, request, std::move(done));
}

}  // namespace quorvel::platform
