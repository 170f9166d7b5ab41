/*
 * Queues each published event on every connected stream, or in a shared held list while there is
 * none, and lets a stream's reader wait for its queue to fill. One mutex in the hub guards the
 * lists and the streams' queues. A stream keeps a reference to its hub, so the hub must outlive
 * it.
 */
#include "shell/event_hub.hpp"

#include <algorithm>

#include "shell/call_bridge.hpp"

namespace quorvel::shell {

std::string serverSentEvent(const HubEvent& event) {
  // Both parts are compact JSON, so the message is one line.
  return "data: {\"name\":" + jsonString(event.name) + ",\"payload\":" + event.payloadJson + "}\n\n";
}

void EventHub::publish(HubEvent event) {
  std::lock_guard lock(mutex_);
  if (streams_.empty()) {
    held_.push_back(std::move(event));
    return;
  }
  for (auto& stream : streams_) stream->queue_.push_back(event);
  changed_.notify_all();
}

std::shared_ptr<EventHub::Stream> EventHub::connect(std::vector<HubEvent> greeting) {
  std::shared_ptr<Stream> stream(new Stream(*this));
  std::lock_guard lock(mutex_);
  stream->queue_ = std::move(held_);
  held_.clear();
  for (auto& event : greeting) {
    // The queue also contains the greeting events added so far, so a repeat within the greeting is
    // left out too.
    bool held = std::any_of(stream->queue_.begin(), stream->queue_.end(), [&](const HubEvent& e) {
      return e.name == event.name && e.payloadJson == event.payloadJson;
    });
    if (!held) stream->queue_.push_back(std::move(event));
  }
  streams_.push_back(stream);
  return stream;
}

void EventHub::disconnect(const std::shared_ptr<Stream>& stream) {
  std::lock_guard lock(mutex_);
  auto it = std::find(streams_.begin(), streams_.end(), stream);
  if (it == streams_.end()) return;
  streams_.erase(it);
  if (streams_.empty() && !stream->queue_.empty()) {
    held_.insert(held_.begin(), stream->queue_.begin(), stream->queue_.end());
  }
  stream->queue_.clear();
}

void EventHub::stop() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  changed_.notify_all();
}

std::size_t EventHub::streams() const {
  std::lock_guard lock(mutex_);
  return streams_.size();
}

std::optional<std::vector<HubEvent>> EventHub::Stream::next(std::chrono::milliseconds timeout) {
  std::unique_lock lock(hub_.mutex_);
  // A publish or stop wakes every waiting reader, so each one checks its own queue again; at the
  // timeout the list is empty, and after a stop queued events are not returned.
  hub_.changed_.wait_for(lock, timeout, [this] { return hub_.stopped_ || !queue_.empty(); });
  if (hub_.stopped_) return std::nullopt;
  std::vector<HubEvent> events(std::make_move_iterator(queue_.begin()), std::make_move_iterator(queue_.end()));
  queue_.clear();
  return events;
}

}  // namespace quorvel::shell
