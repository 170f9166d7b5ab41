// The main program's end of the control link to the secure browser: connects, proves the link
// secret, sends requests without waiting for answers, and runs a pump that hands every incoming
// message to a callback object.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "common/error.hpp"
#include "protocol/protocol.hpp"

namespace quorvel::securebrowser {

// Receives what the pump reads and the failures of sending. Every call but OnClientError comes
// from the pump's thread; OnClientError comes from the thread whose request failed.
class ClientEvents {
 public:
  virtual ~ClientEvents() = default;
  // Reading from the link failed for a reason other than the end of the stream; the pump has stopped.
  virtual void OnClientClose(const Error& error) = 0;
  // Sending a request failed, or a frame did not decode into a message.
  virtual void OnClientError(const Error& error) = 0;
  // Part of the interface; the link client itself never calls it.
  virtual void OnClientErrorMessageReceived(const protocol::Message& message) = 0;
  virtual void OnClientMessageReceived(const protocol::Message& message) = 0;
};

class Client {
 public:
  virtual ~Client() = default;
  virtual void Evaluate(const std::string& javascript) = 0;
  virtual void Hide() = 0;
  virtual void Navigate(const std::string& url) = 0;
  virtual void Show() = 0;
  virtual void Shutdown() = 0;
  virtual void Start() = 0;
  virtual void Status() = 0;
  virtual void Stop() = 0;
};

struct LiveClientOptions {
  int attempts = 5;
  std::chrono::milliseconds attemptDelay{1000};
  // How long the secure browser may take to answer the link secret. It answers only once its
  // window is ready, which includes the web engine's start.
  std::chrono::milliseconds handshakeTimeout{10000};
};

class LiveClient final : public Client {
 public:
  ~LiveClient() override;
  LiveClient(const LiveClient&) = delete;
  LiveClient& operator=(const LiveClient&) = delete;

  void Evaluate(const std::string& javascript) override;
  void Hide() override;
  void Navigate(const std::string& url) override;
  void Show() override;
  void Shutdown() override;
  void Start() override;
  void Status() override;
  // Ends the pump and closes the link. Never waits for a silent peer (the connection is shut down
  // first), and never waits for the pump when called from one of the pump's own callbacks.
  void Stop() override;

  // The connection and what the pump shares with the senders; made by NewLiveClient.
  struct Shared;
  explicit LiveClient(std::shared_ptr<Shared> shared);

 private:
  void send(std::uint64_t opCode, Json arguments);

  std::shared_ptr<Shared> shared_;
  std::thread pump_;
  std::atomic<bool> stopped_{false};
};

// Connects to the secure browser on the loopback address (up to options.attempts tries,
// options.attemptDelay apart), then proves the link secret. The client is not yet started.
Result<std::unique_ptr<LiveClient>> NewLiveClient(std::uint16_t port, const std::string& secret,
                                                  ClientEvents* events, const LiveClientOptions& options = {});

}  // namespace quorvel::securebrowser
