// The shell hooks of `App`, its way back into the shell, and the pump that forwards the secure
// browser's events to the interface.
#include "app/app.hpp"

namespace quorvel {

using logging::kv;

App::App(OverTheAirUpdate ota, std::shared_ptr<securebrowser::EventQueue> events,
         std::unique_ptr<securebrowser::SecureBrowser> sb)
    : log_(logging::GetLogger("App")), ota_(std::move(ota)), sbEvents_(std::move(events)), sb_(std::move(sb)) {
  if (sbEvents_) eventPump_ = std::thread([this] { EventPump(); });
}

App::App(OverTheAirUpdate ota, std::shared_ptr<securebrowser::EventQueue> events, SecureBrowserStarter starter)
    : log_(logging::GetLogger("App")), ota_(std::move(ota)), sbEvents_(std::move(events)), sbStarter_(std::move(starter)) {
  if (sbEvents_) eventPump_ = std::thread([this] { EventPump(); });
  if (sbStarter_.start) {
    // The window opens meanwhile; the first secure-browser operation waits for this start.
    sbStart_ = std::thread([this] {
      std::lock_guard start(sbStartMutex_);
      // An operation may have taken the lock first and started it already.
      if (auto sb = currentController(); sb && sb->Usable()) return;
      (void)startController();
    });
  }
}

App::~App() {
  stopping_ = true;
  if (sbStart_.joinable()) sbStart_.join();
  if (sbEvents_) sbEvents_->close();
  if (eventPump_.joinable()) eventPump_.join();
}

void App::startup(std::shared_ptr<ShellContext> context) {
  log_.Debug("enter", kv("func", "App.startup"));
  std::lock_guard lock(contextMutex_);
  ctx_ = std::move(context);
  if (!ctx_) return;
  // Held events go out first and in order; later ones wait for the lock.
  for (auto& [name, payload] : heldEvents_) ctx_->EmitEvent(name, std::move(payload));
  heldEvents_.clear();
}

void App::shutdown() {
  log_.Debug("enter", kv("func", "App.shutdown"));
  // A start under way gives up; none begins after this.
  stopping_ = true;
  if (sbStart_.joinable()) sbStart_.join();
  std::lock_guard start(sbStartMutex_);
  if (auto sb = currentController()) {
    if (auto closed = sb->Close(); !closed) log_.Error("Failed to close Secure Browser", kv("error", closed.error()));
  }
}

std::shared_ptr<ShellContext> App::context() const {
  std::lock_guard lock(contextMutex_);
  return ctx_;
}

void App::emitEvent(std::string_view name, std::optional<std::string> payloadJson) {
  std::lock_guard lock(contextMutex_);
  if (!ctx_) {
    heldEvents_.emplace_back(std::string(name), std::move(payloadJson));
    return;
  }
  ctx_->EmitEvent(name, std::move(payloadJson));
}

void App::EventPump() {
  static constexpr std::string_view forwarded[] = {"login", "appointments", "profiles", "vouchers",
                                                   "ready", "services",     "expenses", "closed"};
  while (auto event = sbEvents_->take()) {
    const Json value = event->EventValue.value_or(Json());
    log_.Debug("Received Secure Browser event", kv("e", Json{{"EventType", event->EventType}, {"EventValue", value}}));
    if (std::find(std::begin(forwarded), std::end(forwarded), event->EventType) == std::end(forwarded)) continue;
    log_.Debug("Firing Secure Browser event to front end", kv("e.EventType", event->EventType),
               kv("e.EventValue", value));
    emitEvent(event->EventType, event->EventValue ? std::optional<std::string>(event->EventValue->dump())
                                                  : std::nullopt);
  }
}

}  // namespace quorvel
