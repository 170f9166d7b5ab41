// The shell hooks of `App` and its way back into the shell.
#include "app/app.hpp"

namespace quorvel {

void App::startup(std::shared_ptr<ShellContext> context) {
  log_.Debug("enter", logging::kv("func", "App.startup"));
  std::lock_guard lock(contextMutex_);
  ctx_ = std::move(context);
  // Events emitted before start-up go out first, in order; the shell only queues them, so holding
  // the lock here keeps later events behind them.
  if (ctx_) {
    for (auto& [name, payload] : heldEvents_) ctx_->EmitEvent(name, std::move(payload));
  }
  heldEvents_.clear();
}

void App::shutdown() { log_.Debug("enter", logging::kv("func", "App.shutdown")); }

std::shared_ptr<ShellContext> App::context() const {
  std::lock_guard lock(contextMutex_);
  return ctx_;
}

void App::emitEvent(std::string_view name, std::optional<std::string> payloadJson) {
  std::lock_guard lock(contextMutex_);
  if (!ctx_) {
    log_.Debug("Event before start-up held", logging::kv("event", name));
    heldEvents_.emplace_back(std::string(name), std::move(payloadJson));
    return;
  }
  ctx_->EmitEvent(name, std::move(payloadJson));
}

}  // namespace quorvel
