// Frames over a connected TCP socket: blocking reads (optionally buffered, optionally with a
// deadline) and writes. A connection closed by either side reads as the end of the stream.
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

  Result<std::size_t> read(char* buffer, std::size_t size) override;

 private:
  Result<std::size_t> readSocket(char* buffer, std::size_t size);

  asio::ip::tcp::socket& socket_;
  std::string buffer_;
  std::size_t begin_ = 0, end_ = 0;
  std::optional<std::chrono::steady_clock::time_point> deadline_;
};

class SocketWriter final : public ByteWriter {
 public:
  explicit SocketWriter(asio::ip::tcp::socket& socket) : socket_(socket) {}
  Result<std::size_t> write(const char* data, std::size_t size) override;

 private:
  asio::ip::tcp::socket& socket_;
};

// Waits until the socket can be read (or, with `forWriting`, written) without blocking, or until
// the deadline, when it fails with "timed out". A closed connection counts as readable.
Result<void> waitForSocket(asio::ip::tcp::socket& socket, bool forWriting,
                           std::chrono::steady_clock::time_point deadline);

// The two ends of a connected socket for the handshake, as "address:port": on the client's side
// its own end is the client's and the peer's the browser's; on the browser's side the other way
// round. An error when the system cannot tell them (the connection is already gone).
Result<LinkEndpoints> clientEndpoints(const asio::ip::tcp::socket& socket);
Result<LinkEndpoints> browserEndpoints(const asio::ip::tcp::socket& socket);

// Ends both directions of the connection without releasing the socket, so that a thread blocked
// reading it wakes up with the end of the stream. Safe to call while another thread reads.
void shutdownSocket(asio::ip::tcp::socket& socket);

// Ends only the reading side: a blocked read wakes with the end of the stream, writes still go out.
void shutdownReading(asio::ip::tcp::socket& socket);

// Wakes a thread blocked accepting on the listening socket (which then checks whether to go on).
void wakeAcceptor(asio::ip::tcp::acceptor& acceptor);

// Sets a socket that is to listen so that no other socket can bind its port while it does.
asio::error_code makePortExclusive(asio::ip::tcp::acceptor::native_handle_type socket);

// Opens the listening socket, binds it to the address so that no other socket can bind it while
// it listens, and starts listening.
Result<void> bindExclusively(asio::ip::tcp::acceptor& acceptor, const asio::ip::tcp::endpoint& endpoint);

// When a client was last heard from: at first the moment it connected, then each arrival of its
// bytes. A server with too many connections that have not proved themselves drops one of them by
// `connectionToDrop`, so that a client whose exchange is under way keeps its place in a flood of
// connections that say nothing.
class Hearing {
 public:
  using Clock = std::chrono::steady_clock;
  void heard() {
    heardAt_.store(Clock::now().time_since_epoch().count());
    spoken_.store(true);
  }
  // The client's first bytes, sent and not yet read, count as heard now.
  void noteWaitingBytes(asio::ip::tcp::socket& socket) {
    asio::error_code ec;
    if (!spoken_.load() && socket.available(ec) > 0 && !ec) heard();
  }
  bool spoken() const { return spoken_.load(); }
  Clock::rep heardAt() const { return heardAt_.load(); }
  Clock::duration silence() const { return Clock::now() - Clock::time_point(Clock::duration(heardAt_.load())); }

 private:
  std::atomic<Clock::rep> heardAt_{Clock::now().time_since_epoch().count()};
  std::atomic<bool> spoken_{false};
};

// Of the connections in [first, last), oldest first, the one to drop: the one heard from least
// recently if it has been silent for `grace`; otherwise the oldest that has sent nothing; and
// when every one has spoken within `grace`, the one heard from least recently. Each element
// points at a connection with a `socket` and a `hearing` (whose waiting bytes are noted first).
// The range must not be empty.
template <typename Iterator>
Iterator connectionToDrop(Iterator first, Iterator last, std::chrono::steady_clock::duration grace) {
  Iterator quietest = last, oldestSilent = last;
  for (Iterator it = first; it != last; ++it) {
    Hearing& hearing = (*it)->hearing;
    hearing.noteWaitingBytes((*it)->socket);
    if (quietest == last || hearing.heardAt() < (*quietest)->hearing.heardAt()) quietest = it;
    if (oldestSilent == last && !hearing.spoken()) oldestSilent = it;
  }
  return (*quietest)->hearing.silence() >= grace || oldestSilent == last ? quietest : oldestSilent;
}

}  // namespace quorvel::protocol
