// The secure browser's control server: accepts connections on the loopback address, runs the
// link's handshake on each (both sides prove the secret without sending it), hands every later
// request to the request handler and writes back its answer, and broadcasts events to every proven
// connection.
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
#include <vector>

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
  // A connection that has not completed the handshake by then is closed.
  std::chrono::milliseconds authenticationTimeout{5000};
  // Connections that have not proved the secret yet: when one more arrives, one of them is dropped,
  // so strangers can never keep a real client out. The one dropped is the one heard from least
  // recently when it has been silent for `unprovenGrace`; otherwise the oldest of those that have
  // sent nothing yet, so a client whose handshake is under way keeps its place in a flood of
  // connections that say nothing; and when every one has spoken within the grace, again the one
  // heard from least recently.
  std::size_t maxUnproven = 8;
  // Proven connections beyond this many are closed once proven.
  std::size_t maxConnections = 64;
  std::chrono::milliseconds unprovenGrace{1000};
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
  // One step of the handshake; answers whether the connection may go on.
  bool handshake(Connection& connection, const protocol::Message& message);
  // Makes room for one more unproven connection; called with the connections lock held.
  void makeRoomForUnproven();
  void endTask();

  std::string secret_;
  RequestHandler* requestHandler_;
  ServerOptions options_;
  asio::io_context io_;
  asio::ip::tcp::acceptor listener_{io_};
  std::uint16_t port_ = 0;
  std::atomic<bool> running_{false};
  std::thread acceptTask_;
  // The connections' threads, each with the flag it sets as its last step. Joined, not detached:
  // a thread's own end (the libraries' per-thread cleanup) then comes before Stop returns, and
  // so before the program's exit. The accept task joins the finished ones as it goes, and Stop
  // the rest; only those two touch the list.
  struct ConnectionTask {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> finished;
  };
  std::vector<ConnectionTask> connectionTasks_;
  void joinConnectionTasks(bool finishedOnly);

  mutable std::mutex connectionsMutex_;
  std::map<std::string, std::shared_ptr<Connection>> connections_;
  std::uint64_t accepted_ = 0;  // numbers the connections in the order they came

  std::mutex tasksMutex_;
  std::condition_variable tasksEnded_;
  int tasks_ = 0;
};

// Listens on 127.0.0.1 at the port (0: any free port). The server is not yet running.
Result<std::unique_ptr<Server>> NewServer(std::uint16_t port, std::string secret, RequestHandler* handler,
                                          ServerOptions options = {});

}  // namespace quorvel::securebrowser
