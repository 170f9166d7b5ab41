#include "protocol/socket_stream.hpp"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <poll.h>
#include <sys/socket.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace quorvel::protocol {
namespace {

// Failures that only mean the connection is gone (closed by the peer or by us).
bool isClosedConnection(const asio::error_code& ec) {
  return ec == asio::error::eof || ec == asio::error::connection_reset || ec == asio::error::connection_aborted ||
         ec == asio::error::broken_pipe || ec == asio::error::bad_descriptor ||
         ec == asio::error::operation_aborted || ec == asio::error::shut_down || ec == asio::error::not_connected;
}

std::string endpointText(const asio::ip::tcp::endpoint& endpoint) {
  return fmt::format("{}:{}", endpoint.address().to_string(), endpoint.port());
}

// The socket's own end and its peer's.
Result<std::pair<std::string, std::string>> ends(const asio::ip::tcp::socket& socket) {
  asio::error_code ec;
  const auto local = socket.local_endpoint(ec);
  if (ec) return fail("{}", ec.message());
  const auto remote = socket.remote_endpoint(ec);
  if (ec) return fail("{}", ec.message());
  return std::pair{endpointText(local), endpointText(remote)};
}

}  // namespace

Result<LinkEndpoints> clientEndpoints(const asio::ip::tcp::socket& socket) {
  auto both = ends(socket);
  if (!both) return std::unexpected(both.error());
  return LinkEndpoints{both->first, both->second};
}

Result<LinkEndpoints> browserEndpoints(const asio::ip::tcp::socket& socket) {
  auto both = ends(socket);
  if (!both) return std::unexpected(both.error());
  return LinkEndpoints{both->second, both->first};
}

SocketReader::SocketReader(asio::ip::tcp::socket& socket, std::size_t bufferSize) : socket_(socket) {
  buffer_.resize(bufferSize);
}

Result<std::size_t> SocketReader::read(char* buffer, std::size_t size) {
  if (size == 0) return 0;
  if (buffer_.empty()) return readSocket(buffer, size);
  if (begin_ == end_) {
    auto got = readSocket(buffer_.data(), buffer_.size());
    if (!got) return got;
    begin_ = 0;
    end_ = *got;
    if (end_ == 0) return 0;
  }
  std::size_t n = std::min(size, end_ - begin_);
  std::memcpy(buffer, buffer_.data() + begin_, n);
  begin_ += n;
  return n;
}

Result<void> waitForSocket(asio::ip::tcp::socket& socket, bool forWriting,
                           std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return fail("timed out");
    const int wait = static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count(), 60'000));
    pollfd fd{socket.native_handle(), static_cast<short>(forWriting ? POLLOUT : POLLIN), 0};
#ifdef _WIN32
    int ready = ::WSAPoll(&fd, 1, wait);
    if (ready < 0) return fail("{}", asio::error_code(::WSAGetLastError(), asio::system_category()).message());
#else
    int ready = ::poll(&fd, 1, wait);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return fail("{}", std::strerror(errno));
    }
#endif
    if (ready > 0) return {};
  }
}

Result<std::size_t> SocketReader::readSocket(char* buffer, std::size_t size) {
  if (deadline_) {
    if (auto ready = waitForSocket(socket_, false, *deadline_); !ready) return std::unexpected(ready.error());
  }
  asio::error_code ec;
  std::size_t got = socket_.read_some(asio::buffer(buffer, size), ec);
  if (ec) {
    if (isClosedConnection(ec)) return 0;
    return fail("{}", ec.message());
  }
  return got;
}

Result<std::size_t> SocketWriter::write(const char* data, std::size_t size) {
  asio::error_code ec;
  std::size_t wrote = asio::write(socket_, asio::buffer(data, size), ec);
  if (ec && wrote == 0) return fail("{}", ec.message());
  return wrote;
}

// The system call rather than socket.shutdown(): it leaves the socket object untouched, so a
// thread blocked in a read of it is not raced.
void shutdownSocket(asio::ip::tcp::socket& socket) {
#ifdef _WIN32
  ::shutdown(socket.native_handle(), SD_BOTH);
#else
  ::shutdown(socket.native_handle(), SHUT_RDWR);
#endif
}

void shutdownReading(asio::ip::tcp::socket& socket) {
#ifdef _WIN32
  ::shutdown(socket.native_handle(), SD_RECEIVE);
#else
  ::shutdown(socket.native_handle(), SHUT_RD);
#endif
}

void wakeAcceptor(asio::ip::tcp::acceptor& acceptor) {
#ifdef _WIN32
  // Winsock does not end a blocked accept when the listening socket is shut down: connect to it.
  asio::error_code ec;
  const auto endpoint = acceptor.local_endpoint(ec);
  if (ec) return;
  asio::io_context io;
  asio::ip::tcp::socket wake(io);
  wake.connect(asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), endpoint.port()), ec);
#else
  ::shutdown(acceptor.native_handle(), SHUT_RDWR);
#endif
}

asio::error_code makePortExclusive(asio::ip::tcp::acceptor::native_handle_type socket) {
  const int on = 1;
#ifdef _WIN32
  // No other program may bind the same port while this one listens (Windows would otherwise let
  // one with SO_REUSEADDR take the connections).
  if (::setsockopt(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on) != 0) {
    return asio::error_code(::WSAGetLastError(), asio::system_category());
  }
#else
  // On Linux the port may be taken again at once after a restart (a socket of the last run in
  // TIME_WAIT), but never while another socket listens on it (that would need SO_REUSEPORT).
  if (::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
    return asio::error_code(errno, asio::system_category());
  }
#endif
  return {};
}

Result<void> bindExclusively(asio::ip::tcp::acceptor& acceptor, const asio::ip::tcp::endpoint& endpoint) {
  asio::error_code ec;
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) ec = makePortExclusive(acceptor.native_handle());
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return fail("{}", ec.message());
  return {};
}

}  // namespace quorvel::protocol
