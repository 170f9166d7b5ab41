// Making the one App of a run: the secure browser started (in the background, and again whenever
// it has gone) and pointed at the user's courts, the update checker, and the event pump.
#pragma once

#include <memory>

#include "app/app.hpp"

namespace quorvel {

struct NewAppOptions {
  // Off for the command-line front, which never drives the secure browser.
  bool startSecureBrowser = true;
  securebrowser::SecureBrowserOptions secureBrowser;
};

// Never fails: a secure browser that cannot be started or reached is logged, and the operations
// that need it try to start it again, answering the start's error when that fails too. Without a
// display it is never started and those operations answer "secure Browser is not initialized".
std::unique_ptr<App> NewApp(NewAppOptions options = {});

}  // namespace quorvel
