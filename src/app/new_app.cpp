#include "app/new_app.hpp"

#include <iostream>

#include "platform/programs.hpp"

namespace quorvel {

using logging::kv;

std::unique_ptr<App> NewApp(NewAppOptions options) {
  const auto& log = logging::GetLogger("App");
  log.Debug("enter", kv("func", "NewApp"));
  std::shared_ptr<securebrowser::EventQueue> events;
  std::unique_ptr<securebrowser::SecureBrowser> sb;
  if (options.startSecureBrowser && !platform::displayAvailable()) {
    // Its window could not open, and trying would only delay the start by the link's attempts.
    log.Info("No display: the secure browser is not started");
    options.startSecureBrowser = false;
  }
  if (options.startSecureBrowser) {
    events = std::make_shared<securebrowser::EventQueue>();
    auto created = securebrowser::SecureBrowser::New(events, options.secureBrowser);
    if (!created) {
      log.Error("Failed to create Secure Browser", kv("error", created.error()));
    } else {
      sb = std::move(*created);
      auto user = CreateOrReadUserSettings();
      if (!user.ok()) {
        log.Error("Failed to get User Settings", kv("error", *user.error));
        std::cout << "Failed to get User Settings with " << user.error->message << "\n" << std::flush;
      }
      // An empty address is handed over as such; a text that is no address is skipped.
      if (auto appellate = securebrowser::parseBaseUrl(user.value.AppellateCourt.Url)) {
        sb->addresses().SetAppellateBaseUrl(*appellate);
      }
      if (auto district = securebrowser::parseBaseUrl(user.value.DistrictCourt.Url)) {
        sb->addresses().SetDistrictBaseUrl(*district);
      }
    }
  }
  return std::make_unique<App>(OverTheAirUpdate(), std::move(events), std::move(sb));
}

}  // namespace quorvel
