#include <iostream>

#include "platform/stop_signals.hpp"
#include "shell/browser_shell.hpp"
#include "shell/shell.hpp"

namespace quorvel::shell {

Result<void> runBrowserShell(App& app, const BrowserModeOptions& options, std::ostream& out) {
  auto shell = std::make_shared<BrowserShell>(app, options.logger);
  auto listening = shell->listen(options.port);
  if (!listening) return listening;
  out << shell->address() << std::endl;
  app.startup(shell);
  Result<void> served;
  {
    platform::StopSignalWatcher signals([shell] { shell->Quit(); });
    served = shell->serve();
  }
  app.shutdown();
  shell->finish();
  return served;
}

}  // namespace quorvel::shell
