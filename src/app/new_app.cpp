#include "app/new_app.hpp"

#include <iostream>

#include "platform/programs.hpp"

namespace quorvel {

using logging::kv;

namespace {

// Starts the secure browser and points it at the user's courts, as they are stored at that moment.
Result<std::shared_ptr<securebrowser::SecureBrowser>> startSecureBrowser(
    const std::shared_ptr<securebrowser::EventQueue>& events, securebrowser::SecureBrowserOptions options,
    const std::atomic<bool>& stopping) {
  const auto& log = logging::GetLogger("App");
  options.link.peerStarting = [&stopping]() -> Result<void> {
    if (stopping) return fail("the program is stopping");
    return {};
  };
  auto created = securebrowser::SecureBrowser::New(events, std::move(options));
  if (!created) {
    log.Error("Failed to create Secure Browser", kv("error", created.error()));
    return std::unexpected(created.error());
  }
  std::shared_ptr<securebrowser::SecureBrowser> sb = std::move(*created);
  auto user = CreateOrReadUserSettings();
  if (!user.ok()) {
    log.Error("Failed to get User Settings", kv("error", *user.error));
    std::cout << "Failed to get User Settings with " << user.error->message << "\n" << std::flush;
  }
  // An empty address is handed over as such; a text that is no address is skipped.
  if (auto appellate = sites::parseBaseUrl(user.value.AppellateCourt.Url)) {
    sb->addresses().SetAppellateBaseUrl(*appellate);
  }
  if (auto district = sites::parseBaseUrl(user.value.DistrictCourt.Url)) {
    sb->addresses().SetDistrictBaseUrl(*district);
  }
  return sb;
}

}  // namespace

std::unique_ptr<App> NewApp(NewAppOptions options) {
  const auto& log = logging::GetLogger("App");
  log.Debug("enter", kv("func", "NewApp"));
  if (options.startSecureBrowser && !platform::displayAvailable()) {
    // Its window could not open, and trying would only delay the start by the link's attempts.
    log.Info("No display: the secure browser is not started");
    options.startSecureBrowser = false;
  }
  if (!options.startSecureBrowser) return std::make_unique<App>(OverTheAirUpdate(), nullptr, nullptr);
  auto events = std::make_shared<securebrowser::EventQueue>();
  SecureBrowserStarter starter{[events, sbOptions = std::move(options.secureBrowser)](const std::atomic<bool>& stopping) {
    return startSecureBrowser(events, sbOptions, stopping);
  }};
  return std::make_unique<App>(OverTheAirUpdate(), std::move(events), std::move(starter));
}

}  // namespace quorvel
