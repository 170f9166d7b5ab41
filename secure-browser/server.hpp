// The secure browser's control server: accepts connections on the loopback address, makes each
// one prove the link secret in its first frame, hands every later request to the request handler
// and writes back its answer, and broadcasts events to every proven connection.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <asio.hpp>

#include "common/error.hpp"
#include "protocol/protocol.hpp"

namespace quorvel::securebrowser {

class RequestHandler {
 public:
  virtual ~RequestHandler() = default;
  // The answer to send back on the requesting connection, if any.
  virtual std::optional<protocol::Message> OnRequestMessage(const protocol::Message& message) = 0;
};

class SecureBrowserServiceMessageSender {
 public:
  virtual ~SecureBrowserServiceMessageSender() = default;
  virtual void Send(const protocol::Message& message) = 0;
};

struct ServerOptions {
  // A connection that has not proved the secret by then is closed.
  std::chrono::milliseconds authenticationTimeout{5000};
  // Connections beyond this many are closed at once.
  std::size_t maxConnections = 64;
};

class Server final : public SecureBrowserServiceMessageSender {
 public:
  ~Server() override;
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Starts the accept task; returns at once.
  void Start();
  // Stops accepting, ends every connection and waits for all tasks to end.
  void Stop();
  // Broadcasts the message to every connection that has proved the secret.
  void Send(const protocol::Message& message) override;

  // The port listened on (the one asked for, or the system's choice when that was 0).
  std::uint16_t port() const { return port_; }
  // Open connections, proven or not.
  std::size_t connectionCount() const;

  struct Connection;

 private:
  friend Result<std::unique_ptr<Server>> NewServer(std::uint16_t, std::string, RequestHandler*, ServerOptions);
  Server(std::string secret, RequestHandler* handler, ServerOptions options);

  void acceptLoop();
  void handleConnection(std::shared_ptr<Connection> connection);
  Result<void> handleMessage(Connection& connection, const protocol::Message& message);
  Result<bool> authenticate(Connection& connection, const protocol::Message& message);
  void endTask();

  std::string secret_;
  RequestHandler* requestHandler_;
  ServerOptions options_;
  asio::io_context io_;
  asio::ip::tcp::acceptor listener_{io_};
  std::uint16_t port_ = 0;
  std::atomic<bool> running_{false};
  std::thread acceptTask_;

  mutable std::mutex connectionsMutex_;
  std::map<std::string, std::shared_ptr<Connection>> connections_;

  std::mutex tasksMutex_;
  std::condition_variable tasksEnded_;
  int tasks_ = 0;
};

// Listens on 127.0.0.1 at the port (0: any free port). The server is not yet running.
Result<std::unique_ptr<Server>> NewServer(std::uint16_t port, std::string secret, RequestHandler* handler,
                                          ServerOptions options = {});

}  // namespace quorvel::securebrowser
