/*
 * Turns control messages into actions on the web view, and page and window events into messages
 * for the clients. Requests are judged at once, but the work on the view is queued through
 * Dispatch; some are answered directly, others only by later events. In the other direction, calls
 * from the page pass checks before they are sent through the current sender. Every load is put to
 * the allowed sites as well, and a refusal is reported as an event. The remembered allowed page
 * ties the two together: each load check clears it, and the next accepted page call fills it.
 */
#include "service.hpp"

#include "binding.hpp"
#include "common/logging.hpp"
#include "common/text.hpp"
#include "platform/crypto.hpp"
#include "sites/allowed_sites.hpp"

namespace quorvel::securebrowser {

using namespace quorvel::protocol;

namespace {
logging::Logger& log() { return logging::GetLogger("Service"); }

Json messageJson(const Message& message) {
  return Json{{"channel", message.Channel}, {"opCode", message.OpCode}, {"arguments", message.Arguments}};
}


// Null, a list or a plain value becomes {}, so clients can rely on the event arguments being an
// object.
Json objectOrEmpty(const Json& value) { return value.is_object() ? value : Json::object(); }

std::string cutText(std::string_view text, std::size_t limit) { return std::string(cutAtCharacter(text, limit)); }

// An address as the log may show it: no query or fragment, which may carry sign-in codes.
std::string addressForLog(const std::string& address) {
  // For example, "/login?code=5#top" is logged as "/login". With neither mark present the search
  // finds nothing and the whole address is kept, up to the limit of 200.
  return cutText(address.substr(0, address.find_first_of("?#")), 200);
}

// Compares in time that does not depend on where the texts differ.
bool sameKey(const std::string& expected, const Json& offered) {
  // Has to come first, since taking a string reference from JSON of another type throws. A report
  // without a key arrives here as null and is refused too.
  if (!offered.is_string()) return false;
  const auto& text = offered.get_ref<const std::string&>();
  // An empty expected key matches nothing, not even an empty offered one.
  return !expected.empty() && platform::constantTimeEqual(text, expected);
}
}  // namespace

Result<std::string> NewCallKey() {
  auto key = platform::randomHex(16);
  if (!key) return fail("failed to make a call key");
  return key;
}

// A failed Bind is only logged, and the service goes on without that kind of event. The callbacks
// hold `this`, so the service must outlive their use by the view.
SecureBrowserService::SecureBrowserService(WebView& wv, std::string callKey) : wv_(wv), callKey_(std::move(callKey)) {
  auto windowEvent = wv_.Bind(kOnWindowEventFunction, MakeBinding(std::function<void(std::string)>(
                                                          [this](std::string event) { onWindowEventCall(event); })));
  if (!windowEvent) log().Error("quorvel_onWindowEvent Bind failed", logging::kv("err", windowEvent.error()));
  // Taken as JSON so that the call key can be read beside the event; decoded as before.
  auto pageEvent = wv_.Bind(kOnEventFunction, MakeBinding(std::function<Result<void>(Json)>(
                                                  [this](Json report) { return onPageReport(report); })));
  if (!pageEvent) log().Error("quorvel_onEvent Bind failed", logging::kv("err", pageEvent.error()));
  wv_.SetNavigationFilter([this](const std::string& address) { return mayLoad(address); });
}

// The show, hide and shutdown answers mean that the request was accepted: the queued work may not
// have run yet when they are sent. Navigate, evaluate and status return nothing here, and what
// comes of them reaches the clients as events. Unknown op codes are ignored without an answer.
std::optional<Message> SecureBrowserService::OnRequestMessage(const Message& message) {
  switch (message.OpCode) {
    case OpCodeShowRequest:
      wv_.Dispatch([this] { wv_.Show(); });
      return Message{ChannelOutput, OpCodeShowResponse, Json::object()};
    case OpCodeHideRequest:
      wv_.Dispatch([this] { wv_.Hide(); });
      return Message{ChannelOutput, OpCodeHideResponse, Json::object()};
    case OpCodeNavigateRequest: {
      std::string url = TextArgument(message, "url");
      if (auto refusal = sites::RefusalOf(url, sites::LoadAllowedSites())) {
        // The refusal goes out as an event to every proven client, not as an answer to the one
        // that asked, in the same form as a refusal from the load filter.
        wv_.Dispatch([this, url = std::move(url), reason = std::move(*refusal)] { sendNavigationRefused(url, reason); });
        return std::nullopt;
      }
      wv_.Dispatch([this, url = std::move(url)] { wv_.Navigate(url); });
      return std::nullopt;
    }
    case OpCodeEvaluateRequest:
      wv_.Dispatch([this, javascript = TextArgument(message, "javascript")] { wv_.Eval(javascript); });
      return std::nullopt;
    case OpCodeStatusRequest:
      // Only calls the page's function; the status itself comes back as a page report.
      wv_.Dispatch([this] { wv_.Eval(fmt::format("{}()", kGetStatusFunction)); });
      return std::nullopt;
    case OpCodeShutdownRequest:
      wv_.Dispatch([this] { wv_.Terminate(); });
      return Message{ChannelOutput, OpCodeShutdownResponse, Json::object()};
    default:
      return std::nullopt;
  }
}

void SecureBrowserService::onWindowEvent(const std::string& event) {
  if (event != "close") return;
  sendSystemEvent(CJAEvent{"onWindowClose", Json::object()});
}

void SecureBrowserService::onEvent(const CJAEvent& event) { sendJavascriptEvent(event); }

// Only a report that cannot be decoded returns an error. A wrong key or a page outside the allowed
// sites drops the report but returns success, so the caller is not told.
Result<void> SecureBrowserService::onPageReport(const Json& report) {
  auto event = DecodeCJAEvent(report);
  if (!event) return std::unexpected(event.error());
  // The message channel of the page is open to its frames as well; only the page script, which
  // runs in the main frame alone, knows the key.
  if (!report.is_object() || !sameKey(callKey_, report.contains("key") ? report["key"] : Json())) {
    log().Warn("page report without this run's call key dropped",
               logging::kv("eventType", cutText(event->EventType, 64)));
    return {};
  }
  if (!onAllowedPage(kOnEventFunction)) return {};
  onEvent(*event);
  return {};
}

void SecureBrowserService::onWindowEventCall(const std::string& event) {
  if (!onAllowedPage(kOnWindowEventFunction)) return;
  onWindowEvent(event);
}

bool SecureBrowserService::onAllowedPage(const char* function) {
  // This is the address of the main page, whichever frame made the call.
  const std::string location = wv_.Location();
  // A page reports many times (every line of an upload); its address is checked against the
  // settings once, until the window navigates again.
  if (!allowedPage_.empty() && location == allowedPage_) return true;
  auto refusal = sites::RefusalOf(location, sites::LoadAllowedSites());
  // Only acceptance is remembered. A refused page is checked again on each call, so it passes as
  // soon as the settings allow it.
  if (!refusal) {
    allowedPage_ = location;
    return true;
  }
  // The splash page's own load reports are expected and not worth a warning.
  if (location == "about:blank") {
    log().Debug("page call from the blank page dropped", logging::kv("function", function));
    return false;
  }
  log().Warn("page call from a page outside the allowed sites dropped", logging::kv("function", function),
             logging::kv("location", addressForLog(location)), logging::kv("reason", *refusal));
  return false;
}

bool SecureBrowserService::mayLoad(const std::string& address) {
  // Cleared for every load asked about, those of frames and refused ones included. That costs at
  // most one more check, while a stale entry would let a page pass on an old answer.
  allowedPage_.clear();
  // The splash page and inline frames have no address of their own.
  if (address == "about:blank" || address == "about:srcdoc") return true;
  auto refusal = sites::RefusalOf(address, sites::LoadAllowedSites());
  if (!refusal) return true;
  sendNavigationRefused(address, *refusal);
  return false;
}

// The log gets the address without query and fragment; the clients get it with both, cut only to
// the maximum length.
void SecureBrowserService::sendNavigationRefused(const std::string& address, const std::string& reason) {
  log().Warn("navigation refused", logging::kv("address", addressForLog(address)), logging::kv("reason", reason));
  sendJavascriptEvent(
      CJAEvent{kNavigationRefusedEvent, Json{{"url", cutText(address, kMaxReportedAddress)}, {"reason", reason}}});
}

void SecureBrowserService::sendSystemEvent(const CJAEvent& event) {
  // Read once into a local, so that the null check and the call use the same pointer even if the
  // sender changes meanwhile. Without a sender the event is dropped, not kept for later.
  SecureBrowserServiceMessageSender* sender = sender_.load();
  if (sender == nullptr) return;
  Message message{ChannelOutput, OpCodeSystemEvent,
                  Json{{"eventType", event.EventType}, {"eventArguments", objectOrEmpty(event.Arguments)}}};
  log().Debug("sending system event", logging::kv("message", messageJson(message)));
  sender->Send(message);
}

void SecureBrowserService::sendJavascriptEvent(const CJAEvent& event) {
  SecureBrowserServiceMessageSender* sender = sender_.load();
  if (sender == nullptr) return;
  Message message;
  message.Channel = ChannelOutput;
  // A page load doubles as the answer to a navigate request, so its arguments become the message's
  // arguments directly. Other events, such as "onAlert", are wrapped with their type under
  // "eventType" and their arguments under "eventArguments".
  if (event.EventType == "onPageLoaded") {
    message.OpCode = OpCodeNavigateResponse;
    message.Arguments = objectOrEmpty(event.Arguments);
  } else {
    message.OpCode = OpCodeJavascriptEvent;
    message.Arguments = Json{{"eventType", event.EventType}, {"eventArguments", objectOrEmpty(event.Arguments)}};
  }
  log().Debug("sending javascript event", logging::kv("message", messageJson(message)));
  sender->Send(message);
}

}  // namespace quorvel::securebrowser
