// The socket calls both programs' servers make on Asio's blocking TCP sockets: waiting with a
// deadline, ending a connection or a blocked accept from another thread, listening on a port no
// other socket may share, and the choice of which unproven connection to drop in a flood. poll and
// the BSD socket calls do the work on Linux, WSAPoll and Winsock on Windows; the same tests run
// against both.
#pragma once

#include <atomic>
#include <chrono>

#include <asio.hpp>

#include "common/error.hpp"

namespace quorvel::platform {

// Waits until the socket can be read (or, with `forWriting`, written) without blocking, or until
// the deadline, when it fails with "timed out". A closed connection counts as readable.
Result<void> waitForSocket(asio::ip::tcp::socket& socket, bool forWriting,
                           std::chrono::steady_clock::time_point deadline);

// The system's own wait under waitForSocket: one poll of at most `milliseconds`, true when the
// socket is ready, false when the time ran out or a signal cut the wait short.
Result<bool> pollSocket(asio::ip::tcp::socket& socket, bool forWriting, int milliseconds);

// Ends both directions of the connection without releasing the socket: the peer sees the end of
// the stream, and a thread blocked reading the socket wakes up with it. Safe to call while another
// thread reads. On Windows a read already waiting ends only once the peer closes in answer.
void shutdownSocket(asio::ip::tcp::socket& socket);

// Ends only the reading side: a blocked read wakes with the end of the stream (on Windows, once the
// peer closes), writes still go out.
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

}  // namespace quorvel::platform
