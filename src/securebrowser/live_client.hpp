// The main program's end of the control link to the secure browser: connects, checks that the
// peer knows the link secret and proves it in turn (the secret itself never crosses the link),
// sends requests without waiting for answers, and runs a pump that hands every incoming message to
// a callback object.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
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
  // Whether requests can still reach the secure browser.
  virtual bool Connected() const { return true; }
};

// What a peer that fails the handshake is told apart by: the main program enters nothing into it.
inline constexpr std::string_view kNotVerified = "the secure browser could not be verified";

struct LiveClientOptions {
  // How long the secure browser may take to listen and complete the handshake: on a busy machine
  // its start (the web engine's included) can take many seconds. Attempts are repeated
  // attemptDelay apart until then.
  std::chrono::milliseconds connectTimeout{std::chrono::seconds(60)};
  std::chrono::milliseconds attemptDelay{250};
  // How long one handshake waits for each answer. The secure browser answers only once its window
  // is ready; a handshake that runs out of time is tried again on a new connection.
  std::chrono::milliseconds handshakeTimeout{10000};
  // Asked before every attempt; an error ends the attempts at once with that error (the secure
  // browser's process has ended). Unset: the attempts go on until connectTimeout.
  std::function<Result<void>()> peerStarting;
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
  // False once the link has ended: the peer closed it, a read failed, or Stop ran.
  bool Connected() const override;

  // The connection and what the pump shares with the senders; made by NewLiveClient.
  struct Shared;
  explicit LiveClient(std::shared_ptr<Shared> shared);

 private:
  void send(std::uint64_t opCode, Json arguments);

  std::shared_ptr<Shared> shared_;
  std::thread pump_;
  std::atomic<bool> stopped_{false};
};

// Connects to the secure browser on the loopback address and runs the handshake: the peer must
// prove the secret first (else the error is kNotVerified and nothing else is sent), then this side
// proves it. Connections that fail before a proof (refused, closed, silent) are tried again until
// options.connectTimeout or until options.peerStarting fails. The client is not yet started.
Result<std::unique_ptr<LiveClient>> NewLiveClient(std::uint16_t port, const std::string& secret,
                                                  ClientEvents* events, const LiveClientOptions& options = {});

}  // namespace quorvel::securebrowser
