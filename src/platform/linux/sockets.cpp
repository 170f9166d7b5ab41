#include "platform/sockets.hpp"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace quorvel::platform {

Result<bool> pollSocket(asio::ip::tcp::socket& socket, bool forWriting, int milliseconds) {
  pollfd fd{socket.native_handle(), static_cast<short>(forWriting ? POLLOUT : POLLIN), 0};
  const int ready = ::poll(&fd, 1, milliseconds);
  if (ready < 0) {
    if (errno == EINTR) return false;
    return fail("{}", std::strerror(errno));
  }
  return ready > 0;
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
