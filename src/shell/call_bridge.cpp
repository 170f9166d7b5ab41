/*
 * Turns JSON text into operation calls and event payloads, and counts the threads that calls run
 * on. Both decoders check the nesting depth before parsing and hand bad input back as an error.
 * CallThreads keeps its count under one mutex, and waitAll sleeps until it is zero.
 */
#include "shell/call_bridge.hpp"

#include <thread>
#include <vector>

#include "app/operations.hpp"
#include "common/json_codec.hpp"

namespace quorvel::shell {

Result<std::string> callWithJsonArguments(App& app, std::string_view name, std::string_view argsJson) {
  // Comes first, so an unknown name is reported as such whatever its arguments are.
  if (findOperation(name) == nullptr) return fail("unknown operation {}", name);
  if (!jsonDepthWithin(argsJson)) return fail("invalid arguments of operation {}: nested too deeply", name);
  auto parsed = parseJson(argsJson);
  if (!parsed) return fail("invalid arguments of operation {}: {}", name, parsed.error().message);
  if (!parsed->is_array()) return fail("invalid arguments of operation {}: not a list of values", name);
  std::vector<Json> args(parsed->begin(), parsed->end());
  return callOperation(app, name, args);
}

Result<std::string> eventPayloadJson(const std::optional<std::string>& payloadJson) {
  if (!payloadJson) return std::string("null");
  if (!jsonDepthWithin(*payloadJson)) return fail("invalid event payload: nested too deeply");
  auto parsed = parseJson(*payloadJson);
  if (!parsed) return fail("invalid event payload: {}", parsed.error().message);
  return parsed->dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string jsonString(std::string_view text) {
  return Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

void CallThreads::start(std::function<void()> work) {
  {
    // Counted before the thread exists, so a waitAll right after start already waits for it.
    std::lock_guard lock(state_->mutex);
    ++state_->running;
  }
  std::thread([state = state_, work = std::move(work)] {
    // The work must not throw: an exception leaving a thread's function ends the whole program.
    work();
    std::lock_guard lock(state->mutex);
    if (--state->running == 0) state->idle.notify_all();
  }).detach();
}

void CallThreads::waitAll() {
  std::unique_lock lock(state_->mutex);
  state_->idle.wait(lock, [this] { return state_->running == 0; });
}

std::size_t CallThreads::running() const {
  std::lock_guard lock(state_->mutex);
  return state_->running;
}

}  // namespace quorvel::shell
