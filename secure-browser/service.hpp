// The request handler of the control server: turns requests into window operations, and the page
// script's reports into events broadcast to the main program. It also keeps the window on the
// sites it exists for: addresses outside them are neither loaded nor heard from.
#pragma once

#include <atomic>
#include <optional>
#include <string>

#include "protocol/protocol.hpp"
#include "server.hpp"
#include "web_view.hpp"

namespace quorvel::securebrowser {

// The page-callable functions of the host.
inline constexpr const char* kOnWindowEventFunction = "quorvel_onWindowEvent";
inline constexpr const char* kOnEventFunction = "quorvel_onEvent";
// What a Status request evaluates in the page.
inline constexpr const char* kGetStatusFunction = "quorvel_getStatus";
// The page event sent for an address the window refused to load.
inline constexpr const char* kNavigationRefusedEvent = "onNavigationRefused";
// The longest address text an onNavigationRefused event carries; longer ones are cut.
inline constexpr std::size_t kMaxReportedAddress = 2048;

// A fresh call key for the page script: 16 random bytes as 32 hexadecimal digits.
Result<std::string> NewCallKey();

class SecureBrowserService final : public RequestHandler {
 public:
  // Binds quorvel_onWindowEvent and quorvel_onEvent on the window and puts every load of the
  // window through the allowed-sites rules (window thread). A failed binding is logged and the
  // service is made all the same. Page reports count only when they carry `callKey`, the key
  // rendered into this run's page script.
  SecureBrowserService(WebView& wv, std::string callKey);

  // Events go to the sender from now on; until one is set they are dropped.
  void SetSender(SecureBrowserServiceMessageSender* sender) { sender_.store(sender); }

  // Connection threads: hands window work to the window thread and answers at once.
  std::optional<protocol::Message> OnRequestMessage(const protocol::Message& message) override;

  // The page callbacks (window thread), once the call has been found to come from the page script
  // of an allowed page.
  void onWindowEvent(const std::string& event);
  void onEvent(const protocol::CJAEvent& event);

 private:
  // What the bound functions do with a page call (window thread).
  Result<void> onPageReport(const Json& report);
  void onWindowEventCall(const std::string& event);
  // Whether the page in the window is one the window may show; logs why not.
  bool onAllowedPage(const char* function);
  // The navigation filter of the window (window thread).
  bool mayLoad(const std::string& address);
  void sendNavigationRefused(const std::string& address, const std::string& reason);
  void sendSystemEvent(const protocol::CJAEvent& event);
  void sendJavascriptEvent(const protocol::CJAEvent& event);

  WebView& wv_;
  const std::string callKey_;
  // The address of the page last found allowed; cleared by every navigation (window thread).
  std::string allowedPage_;
  std::atomic<SecureBrowserServiceMessageSender*> sender_{nullptr};
};

}  // namespace quorvel::securebrowser
