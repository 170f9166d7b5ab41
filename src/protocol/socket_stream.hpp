// The link's frames over a connected TCP socket: blocking reads (optionally buffered, optionally
// with a deadline) and writes, and the connection's two ends for the handshake. A connection
// closed by either side reads as the end of the stream. The socket calls themselves are the
// platform layer's (platform/sockets.hpp).
#pragma once

#include <atomic>
#include <chrono>
#include <optional>
#include <string>

#include <asio.hpp>

#include "protocol/protocol.hpp"

namespace quorvel::protocol {

class SocketReader final : public ByteReader {
 public:
  // bufferSize 0 reads straight from the socket.
  explicit SocketReader(asio::ip::tcp::socket& socket, std::size_t bufferSize = 0);

  // Until cleared, a read that would wait past the deadline fails with "timed out".
  void setDeadline(std::optional<std::chrono::steady_clock::time_point> deadline) { deadline_ = deadline; }
  // From then on a read that waits for the peer looks at `keepReading` at least every
  // kStopCheck and ends as the end of the stream once it is false. Winsock does not end a read
  // already blocked when its socket is shut down, so a reader that must stop on request while the
  // peer is silent asks for this instead of relying on the shutdown.
  void stopWhenCleared(const std::atomic<bool>* keepReading) { keepReading_ = keepReading; }
  static constexpr std::chrono::milliseconds kStopCheck{100};

  Result<std::size_t> read(char* buffer, std::size_t size) override;

 private:
  Result<std::size_t> readSocket(char* buffer, std::size_t size);

  asio::ip::tcp::socket& socket_;
  std::string buffer_;
  std::size_t begin_ = 0, end_ = 0;
  std::optional<std::chrono::steady_clock::time_point> deadline_;
  const std::atomic<bool>* keepReading_ = nullptr;
};

class SocketWriter final : public ByteWriter {
 public:
  explicit SocketWriter(asio::ip::tcp::socket& socket) : socket_(socket) {}
  Result<std::size_t> write(const char* data, std::size_t size) override;

 private:
  asio::ip::tcp::socket& socket_;
};

// The two ends of a connected socket for the handshake, as "address:port": on the client's side
// its own end is the client's and the peer's the browser's; on the browser's side the other way
// round. An error when the system cannot tell them (the connection is already gone).
Result<LinkEndpoints> clientEndpoints(const asio::ip::tcp::socket& socket);
Result<LinkEndpoints> browserEndpoints(const asio::ip::tcp::socket& socket);

}  // namespace quorvel::protocol
