// The update operations of `App`: the program's version, the check for a newer one and handing
// its installation to the updater.
#include <iostream>

#include "app/app.hpp"
#include "updates/version.hpp"

namespace quorvel {
namespace {
using logging::kv;
}  // namespace

App::App(OverTheAirUpdate ota) : log_(logging::GetLogger("App")), ota_(std::move(ota)) {}

std::string App::GetCurrentVersion() {
  log_.Debug("enter", kv("func", "App.GetCurrentVersion"));
  std::string result = currentVersion();
  log_.Debug("exit", kv("func", "App.GetCurrentVersion"), kv("result", result));
  return result;
}

Result<std::string> App::GetLatestVersionAbove(const std::string& version) {
  log_.Debug("enter", kv("func", "App.GetLatestVersionAbove"), kv("v", version));
  auto latest = ota_.GetLatestVersionForThisPlatform();
  if (!latest) {
    log_.Error("Failed to get latest version for this platform", kv("func", "App.GetLatestVersionAbove"),
               kv("error", latest.error()));
    return std::unexpected(latest.error());
  }
  // The service may publish "3.4" or "3.4.0+build7": such a text is compared in its canonical form
  // "v3.4.0"; a text that is no version at all gives an empty answer.
  std::string candidate = latest->Value;
  if (!candidate.starts_with('v')) candidate = canonicalVersion("v" + candidate);
  std::string result = IsVersionGreaterThan(candidate, version) ? candidate : std::string();
  log_.Debug("exit", kv("func", "App.GetLatestVersionAbove"), kv("result", result));
  return result;
}

void App::InstallVersion(const std::string& version) {
  log_.Debug("enter", kv("func", "App.InstallVersion"), kv("v", version));
  if (auto installed = ota_.Install(version); !installed) {
    log_.Error("Install failed", kv("func", "App.InstallVersion"), kv("error", installed.error()));
    std::cout << "Install failed with: " << installed.error().message << "\n" << std::flush;
  }
  log_.Debug("exit", kv("func", "App.InstallVersion"));
  // The program ends whether or not the updater started; the command-line front has no shell.
  if (auto shell = context()) {
    shell->Quit();
  } else {
    log_.Debug("No shell to quit", kv("func", "App.InstallVersion"));
  }
}

}  // namespace quorvel
