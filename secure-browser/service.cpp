#include "service.hpp"

#include "binding.hpp"
#include "common/logging.hpp"

namespace quorvel::securebrowser {

using namespace quorvel::protocol;

namespace {
logging::Logger& log() { return logging::GetLogger("Service"); }

Json messageJson(const Message& message) {
  return Json{{"channel", message.Channel}, {"opCode", message.OpCode}, {"arguments", message.Arguments}};
}

// A text argument; missing or not text counts as the empty text.
std::string textArgument(const Message& message, const char* key) {
  if (!message.Arguments.is_object()) return {};
  auto found = message.Arguments.find(key);
  if (found == message.Arguments.end() || !found->is_string()) return {};
  return found->get<std::string>();
}

Json objectOrEmpty(const Json& value) { return value.is_object() ? value : Json::object(); }
}  // namespace

SecureBrowserService::SecureBrowserService(WebView& wv) : wv_(wv) {
  auto windowEvent = wv_.Bind(kOnWindowEventFunction, MakeBinding(std::function<void(std::string)>(
                                                          [this](std::string event) { onWindowEvent(event); })));
  if (!windowEvent) log().Error("quorvel_onWindowEvent Bind failed", logging::kv("err", windowEvent.error()));
  auto pageEvent = wv_.Bind(kOnEventFunction, MakeBinding(std::function<void(CJAEvent)>(
                                                  [this](CJAEvent event) { onEvent(event); })));
  if (!pageEvent) log().Error("quorvel_onEvent Bind failed", logging::kv("err", pageEvent.error()));
}

std::optional<Message> SecureBrowserService::OnRequestMessage(const Message& message) {
  switch (message.OpCode) {
    case OpCodeShowRequest:
      wv_.Dispatch([this] { wv_.Show(); });
      return Message{ChannelOutput, OpCodeShowResponse, Json::object()};
    case OpCodeHideRequest:
      wv_.Dispatch([this] { wv_.Hide(); });
      return Message{ChannelOutput, OpCodeHideResponse, Json::object()};
    case OpCodeNavigateRequest:
      wv_.Dispatch([this, url = textArgument(message, "url")] { wv_.Navigate(url); });
      return std::nullopt;
    case OpCodeEvaluateRequest:
      wv_.Dispatch([this, javascript = textArgument(message, "javascript")] { wv_.Eval(javascript); });
      return std::nullopt;
    case OpCodeStatusRequest:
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

void SecureBrowserService::sendSystemEvent(const CJAEvent& event) {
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
