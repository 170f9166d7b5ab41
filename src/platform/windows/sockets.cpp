#include "platform/sockets.hpp"

#include <winsock2.h>

namespace quorvel::platform {

Result<bool> pollSocket(asio::ip::tcp::socket& socket, bool forWriting, int milliseconds) {
  pollfd fd{socket.native_handle(), static_cast<short>(forWriting ? POLLOUT : POLLIN), 0};
  const int ready = ::WSAPoll(&fd, 1, milliseconds);
  if (ready < 0) return fail("{}", asio::error_code(::WSAGetLastError(), asio::system_category()).message());
  return ready > 0;
}

// The system call rather than socket.shutdown(): it leaves the socket object untouched, so a
// thread blocked in a read of it is not raced.
void shutdownSocket(asio::ip::tcp::socket& socket) { ::shutdown(socket.native_handle(), SD_BOTH); }

void shutdownReading(asio::ip::tcp::socket& socket) { ::shutdown(socket.native_handle(), SD_RECEIVE); }

void wakeAcceptor(asio::ip::tcp::acceptor& acceptor) {
  // Winsock does not end a blocked accept when the listening socket is shut down: connect to it.
  asio::error_code ec;
  const auto endpoint = acceptor.local_endpoint(ec);
  if (ec) return;
  asio::io_context io;
  asio::ip::tcp::socket wake(io);
  wake.connect(asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), endpoint.port()), ec);
}

asio::error_code makePortExclusive(asio::ip::tcp::acceptor::native_handle_type socket) {
  // No other program may bind the same port while this one listens (Windows would otherwise let
  // one with SO_REUSEADDR take the connections).
  const int on = 1;
  if (::setsockopt(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on) != 0) {
    return asio::error_code(::WSAGetLastError(), asio::system_category());
  }
  return {};
}

}  // namespace quorvel::platform
