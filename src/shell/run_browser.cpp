#include <cstdlib>
#include <iostream>

#include "platform/programs.hpp"
#include "platform/stop_signals.hpp"
#include "shell/browser_shell.hpp"
#include "shell/shell.hpp"

namespace quorvel::shell {

Result<void> runBrowserShell(App& app, const BrowserModeOptions& options, std::ostream& out) {
  auto shell = std::make_shared<BrowserShell>(app, options.logger, findInterfaceFile);
  // From here on a stop signal ends the run cleanly, even before serving starts.
  platform::StopSignalWatcher signals([shell] { shell->Quit(); });
  auto listening = shell->listen(options.port);
  if (!listening) return listening;
  out << shell->address() << std::endl;
  if (options.openBrowser) {
    // The browser is given a local page that forwards it to the address: the address itself, token
    // and all, would be on the opening program's command line for any local user to read.
    auto page = shell->openingPage();
    auto opened = page ? platform::openInBrowser(*page) : Result<void>(std::unexpected(page.error()));
    if (!opened) {
      options.logger.Warning("the web browser could not be opened: " + opened.error().message);
    }
  }
  app.startup(shell);
  // Test hook (see the native window): the event the page's self-test waits for, sent before any
  // page is connected.
  if (const char* selfTest = std::getenv("QUORVEL_TEST_SELF_TEST"); selfTest != nullptr && *selfTest != '\0') {
    shell->EmitEvent("selfTest", std::string(R"({"early":true,"text":"\u00e9 \u2028 </script>"})"));
  }
  Result<void> served = shell->serve();
  app.shutdown();
  shell->finish();
  return served;
}

}  // namespace quorvel::shell
