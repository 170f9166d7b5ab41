// The two long-running fronts of App: the native window and browser mode. Each gives App its
// ShellContext through `startup`, serves the built-in interface files, runs every call of the
// interface on a thread of its own, and calls `shutdown` once it ends (window closed, Quit, or
// SIGINT/SIGTERM).
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "app/app.hpp"
#include "common/error.hpp"
#include "common/logging.hpp"

namespace quorvel::shell {

struct WindowOptions {
  std::string title = "Quorvel";
  int width = 1100;
  int height = 720;
  int minWidth = 1000;
  int minHeight = 700;
  // Opaque white behind the page.
  double red = 1.0, green = 1.0, blue = 1.0, alpha = 1.0;
  logging::ShellLogger logger;
};

// Opens the main window and runs it until it closes. Errors when the window cannot be opened (no
// display, no web view runtime).
Result<void> runNativeShell(App& app, const WindowOptions& options);

struct BrowserModeOptions {
  std::uint16_t port = 0;  // 0: any free port
  logging::ShellLogger logger;
  bool openBrowser = false;  // also open the address in the user's web browser
};

// Serves the interface on 127.0.0.1 until Quit or SIGINT/SIGTERM. The first line written to
// `out` is the address to open, token included.
Result<void> runBrowserShell(App& app, const BrowserModeOptions& options, std::ostream& out);

}  // namespace quorvel::shell
