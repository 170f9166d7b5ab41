// A raw end of the control link for tests: connects or accepts on the loopback address and reads
// and writes single messages, with a deadline on every read.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <asio.hpp>

#include "protocol/handshake.hpp"
#include "protocol/protocol.hpp"
#include "protocol/socket_stream.hpp"

namespace quorvel::testing {

class LinkPeer {
 public:
  LinkPeer() = default;
  LinkPeer(LinkPeer&&) = delete;

  // Connects to 127.0.0.1:port; false when refused.
  bool connect(std::uint16_t port) {
    asio::error_code ec;
    socket.connect(asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), port), ec);
    if (ec) return false;
    socket.set_option(asio::ip::tcp::no_delay(true), ec);
    return true;
  }

  void sendRaw(const std::string& bytes) {
    asio::error_code ec;
    asio::write(socket, asio::buffer(bytes), ec);
  }

  Result<void> send(const protocol::Message& message) {
    auto frame = protocol::NewMessageFrame(message);
    if (!frame) return std::unexpected(frame.error());
    protocol::SocketWriter writer(socket);
    return protocol::WriteMessageFrame(writer, *frame);
  }

  // The client's side of the handshake; true when the browser proved the secret and accepted this
  // side's proof.
  bool authenticate(const std::string& secret) {
    auto ends = protocol::clientEndpoints(socket);
    if (!ends) return false;
    protocol::ClientHandshake handshake(secret, *ends);
    auto next = handshake.start();
    if (!next || !send(*next)) return false;
    for (;;) {
      auto answer = receive();
      if (!answer) return false;
      auto step = handshake.take(*answer);
      if (step.state != protocol::HandshakeState::Waiting) return step.state == protocol::HandshakeState::Proven;
      if (!step.reply || !send(*step.reply)) return false;
    }
  }

  // The browser's side of the handshake on an accepted connection, proving `secret` (an impostor
  // passes its guess) and, unless `accept` is false, accepting a client that proves it in turn.
  // Every frame received is kept in `received`. True when the client proved the secret.
  bool serveHandshake(const std::string& secret, bool accept = true) {
    auto ends = protocol::browserEndpoints(socket);
    if (!ends) return false;
    protocol::BrowserHandshake handshake(secret, *ends);
    for (;;) {
      auto message = receive();
      if (!message) return false;
      received.push_back(*message);
      auto step = handshake.take(*message);
      if (step.state == protocol::HandshakeState::Proven && !accept) {
        step.reply = protocol::Message{protocol::ChannelOutput, protocol::OpCodeAuthenticateResponse, Json{{"accepted", false}}};
      }
      if (step.reply) (void)send(*step.reply);
      if (step.state != protocol::HandshakeState::Waiting) return step.state == protocol::HandshakeState::Proven;
    }
  }

  // The next message; an error that IsEndOfStream when the connection was closed, "timed out"
  // when nothing came in time.
  Result<protocol::Message> receive(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    reader.setDeadline(std::chrono::steady_clock::now() + timeout);
    auto frame = protocol::ReadMessageFrame(reader);
    if (!frame) return std::unexpected(frame.error());
    return protocol::DecodeMessage(frame->Data);
  }

  // True when the peer closed the connection (and sent nothing more) within the timeout.
  bool closedByPeer(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    auto next = receive(timeout);
    return !next && protocol::IsEndOfStream(next.error());
  }

  asio::io_context io;
  asio::ip::tcp::socket socket{io};
  protocol::SocketReader reader{socket};
  std::vector<protocol::Message> received;
};

// A listening socket on a free loopback port.
class LinkListener {
 public:
  LinkListener() : acceptor(io, asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 0)) {}
  std::uint16_t port() const { return acceptor.local_endpoint().port(); }
  // Accepts into the peer's socket.
  void accept(LinkPeer& peer) {
    acceptor.accept(peer.socket);
    peer.socket.set_option(asio::ip::tcp::no_delay(true));
  }

  asio::io_context io;
  asio::ip::tcp::acceptor acceptor;
};

// An impostor between the two programs: accepts the client's connection on its own port, connects
// to the server in turn and forwards every frame unchanged, in the order the handshake takes
// (client, server, client, server), until either side stops. `fromServer` keeps what the server sent;
// `toServer` stays open for the impostor's own requests.
class LinkRelay {
 public:
  std::uint16_t port() const { return listener.port(); }

  // Runs until one side ends its connection or sends nothing for the peers' usual 10 seconds.
  void run(std::uint16_t serverPort) {
    listener.accept(fromClient);
    if (!toServer.connect(serverPort)) return;
    while (forward(fromClient, toServer)) {
      auto frame = forward(toServer, fromClient, true);
      if (!frame) return;
    }
  }

  LinkListener listener;
  LinkPeer fromClient, toServer;
  std::vector<protocol::Message> fromServer;

 private:
  bool forward(LinkPeer& from, LinkPeer& to, bool keep = false) {
    from.reader.setDeadline(std::chrono::steady_clock::now() + std::chrono::seconds(10));
    auto frame = protocol::ReadMessageFrame(from.reader);
    if (!frame) return false;
    if (keep) {
      if (auto message = protocol::DecodeMessage(frame->Data)) fromServer.push_back(*message);
    }
    protocol::SocketWriter writer(to.socket);
    return protocol::WriteMessageFrame(writer, *frame).has_value();
  }
};

}  // namespace quorvel::testing
