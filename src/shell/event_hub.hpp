// The events of browser mode on their way to the pages' event streams. Events published while no
// stream is connected are held and go, in order, to the next stream that connects; a stream that
// goes away with events still unsent hands them back to be held when it was the last one.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::shell {

struct HubEvent {
  std::string name;
  std::string payloadJson;  // "null" when the event has none
};

// The text of one Server-Sent Events message carrying {"name": ..., "payload": ...}.
std::string serverSentEvent(const HubEvent& event);

class EventHub {
 public:
  class Stream {
   public:
    // Waits up to `timeout` for events; answers those waiting (possibly none), or nullopt once the
    // hub has stopped.
    std::optional<std::vector<HubEvent>> next(std::chrono::milliseconds timeout);

   private:
    friend class EventHub;
    explicit Stream(EventHub& hub) : hub_(hub) {}
    EventHub& hub_;
    std::deque<HubEvent> queue_;
  };

  void publish(HubEvent event);
  // A new stream: it first receives the held events, then `greeting` (events it must see even
  // though they were published before, such as open-file requests still waiting for an answer),
  // leaving out those already among the held ones.
  std::shared_ptr<Stream> connect(std::vector<HubEvent> greeting = {});
  void disconnect(const std::shared_ptr<Stream>& stream);
  // Wakes every stream for the last time.
  void stop();
  std::size_t streams() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool stopped_ = false;
  std::deque<HubEvent> held_;
  std::vector<std::shared_ptr<Stream>> streams_;
};

}  // namespace quorvel::shell
