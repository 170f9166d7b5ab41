// What both long-running fronts share: running one call of the interface on a thread of its own,
// decoding its JSON arguments, and checking the JSON of event payloads.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "common/error.hpp"

namespace quorvel::shell {

// Runs the named operation with `argsJson`, the JSON array of its arguments. Answers the JSON text
// of the result, or the error text: the operation's own, or a clear one for arguments that are not
// a JSON array and for unknown names. Never throws.
Result<std::string> callWithJsonArguments(App& app, std::string_view name, std::string_view argsJson);

// The JSON text of an event payload: "null" for none, the value re-encoded compactly otherwise
// (so that it can be placed in a script or an event stream as it is). Errors for text that is not
// one JSON value.
Result<std::string> eventPayloadJson(const std::optional<std::string>& payloadJson);

// A JSON string literal of the text.
std::string jsonString(std::string_view text);

// The threads of the calls under way: each call gets a thread of its own; waitAll() returns once
// every call started so far has ended.
class CallThreads {
 public:
  CallThreads() = default;
  ~CallThreads() { waitAll(); }
  CallThreads(const CallThreads&) = delete;
  CallThreads& operator=(const CallThreads&) = delete;

  void start(std::function<void()> work);
  void waitAll();
  std::size_t running() const;

 private:
  // Shared with the threads, so that a thread finishing never touches a freed object.
  struct State {
    std::mutex mutex;
    std::condition_variable idle;
    std::size_t running = 0;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace quorvel::shell
