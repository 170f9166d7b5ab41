// Making the one App of a run: the secure browser started and pointed at the user's courts, the
// update checker, and the event pump.
#pragma once

#include <memory>

#include "app/app.hpp"

namespace quorvel {

struct NewAppOptions {
  // Off for the command-line front, which never drives the secure browser.
  bool startSecureBrowser = true;
  securebrowser::SecureBrowserOptions secureBrowser;
};

// Never fails: a secure browser that cannot be started or reached is logged and left out, and the
// operations that need it then fail with "secure Browser is not initialized".
std::unique_ptr<App> NewApp(NewAppOptions options = {});

}  // namespace quorvel
