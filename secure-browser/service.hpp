// The request handler of the control server: turns requests into window operations, and the page
// script's reports into events broadcast to the main program.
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

class SecureBrowserService final : public RequestHandler {
 public:
  // Binds quorvel_onWindowEvent and quorvel_onEvent on the window (window thread). A failed
  // binding is logged and the service is made all the same.
  explicit SecureBrowserService(WebView& wv);

  // Events go to the sender from now on; until one is set they are dropped.
  void SetSender(SecureBrowserServiceMessageSender* sender) { sender_.store(sender); }

  // Connection threads: hands window work to the window thread and answers at once.
  std::optional<protocol::Message> OnRequestMessage(const protocol::Message& message) override;

  // The page callbacks (window thread).
  void onWindowEvent(const std::string& event);
  void onEvent(const protocol::CJAEvent& event);

 private:
  void sendSystemEvent(const protocol::CJAEvent& event);
  void sendJavascriptEvent(const protocol::CJAEvent& event);

  WebView& wv_;
  std::atomic<SecureBrowserServiceMessageSender*> sender_{nullptr};
};

}  // namespace quorvel::securebrowser
