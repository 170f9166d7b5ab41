// The shell hooks of `App` and its way back into the shell.
#include "app/app.hpp"

namespace quorvel {

void App::startup(std::shared_ptr<ShellContext> context) {
  log_.Debug("enter", logging::kv("func", "App.startup"));
  std::lock_guard lock(contextMutex_);
  ctx_ = std::move(context);
}

void App::shutdown() { log_.Debug("enter", logging::kv("func", "App.shutdown")); }

std::shared_ptr<ShellContext> App::context() const {
  std::lock_guard lock(contextMutex_);
  return ctx_;
}

void App::emitEvent(std::string_view name, std::optional<std::string> payloadJson) {
  auto shell = context();
  if (!shell) {
    log_.Debug("Event before start-up dropped", logging::kv("event", name));
    return;
  }
  shell->EmitEvent(name, std::move(payloadJson));
}

}  // namespace quorvel
