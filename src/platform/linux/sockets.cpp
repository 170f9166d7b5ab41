#include "platform/sockets.hpp"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace quorvel::platform {

Result<void> waitForSocket(asio::ip::tcp::socket& socket, bool forWriting,
                           std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return fail("timed out");
    const int wait = static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count(), 60'000));
    pollfd fd{socket.native_handle(), static_cast<short>(forWriting ? POLLOUT : POLLIN), 0};
    int ready = ::poll(&fd, 1, wait);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return fail("{}", std::strerror(errno));
    }
    if (ready > 0) return {};
  }
}

// The system call rather than socket.shutdown(): it leaves the socket object untouched, so a
// thread blocked in a read of it is not raced.
void shutdownSocket(asio::ip::tcp::socket& socket) { ::shutdown(socket.native_handle(), SHUT_RDWR); }

void shutdownReading(asio::ip::tcp::socket& socket) { ::shutdown(socket.native_handle(), SHUT_RD); }

void wakeAcceptor(asio::ip::tcp::acceptor& acceptor) { ::shutdown(acceptor.native_handle(), SHUT_RDWR); }

asio::error_code makePortExclusive(asio::ip::tcp::acceptor::native_handle_type socket) {
  // The port may be taken again at once after a restart (a socket of the last run in TIME_WAIT),
  // but never while another socket listens on it (that would need SO_REUSEPORT).
  const int on = 1;
  if (::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
    return asio::error_code(errno, asio::system_category());
  }
  return {};
}

}  // namespace quorvel::platform
