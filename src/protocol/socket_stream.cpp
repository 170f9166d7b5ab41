/*
 * Adapts a connected TCP socket to the reader and writer that frames pass through, and names its
 * two ends for the proofs. A read is served from the buffer if there is one, and goes to the
 * socket only when that is used up; before the socket is read, a deadline or stop flag is waited
 * on. The socket and the flag are borrowed, so both must outlive the objects that use them.
 */
#include "protocol/socket_stream.hpp"

#include <algorithm>
#include <cstring>

#include "platform/sockets.hpp"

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
  // With an error code passed in, asio reports a lost connection here instead of throwing.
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
  // Swapped compared with clientEndpoints, so that both sides put the same address in each field
  // and their proofs agree.
  return LinkEndpoints{both->second, both->first};
}

SocketReader::SocketReader(asio::ip::tcp::socket& socket, std::size_t bufferSize) : socket_(socket) {
  buffer_.resize(bufferSize);
}

Result<std::size_t> SocketReader::read(char* buffer, std::size_t size) {
  if (size == 0) return 0;
  if (buffer_.empty()) return readSocket(buffer, size);
  // The buffer is refilled only once it is empty, and a read then returns what is at hand even if
  // that is less than asked. With 10 bytes buffered, a request for 4 leaves 6, and a request for 8
  // then returns 6.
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

Result<std::size_t> SocketReader::readSocket(char* buffer, std::size_t size) {
  if (keepReading_ != nullptr) {
    for (;;) {
      if (!keepReading_->load()) return 0;
      // Waits in slices of kStopCheck so that the flag is looked at again between them. The last
      // slice is cut short to end at the deadline.
      const auto check = std::chrono::steady_clock::now() + kStopCheck;
      const bool deadlineFirst = deadline_ && *deadline_ <= check;
      auto ready = platform::waitForSocket(socket_, false, deadlineFirst ? *deadline_ : check);
      if (ready) break;
      // A wait that fails once its slice has run out is just the time to check the flag again. It
      // is a real failure if the slice ended at the deadline or the wait gave up early.
      if (deadlineFirst || std::chrono::steady_clock::now() < check) return std::unexpected(ready.error());
    }
  } else if (deadline_) {
    if (auto ready = platform::waitForSocket(socket_, false, *deadline_); !ready) return std::unexpected(ready.error());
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
  // After a partial write the count is returned instead of the error, and WriteMessageFrame
  // reports the shortfall.
  if (ec && wrote == 0) return fail("{}", ec.message());
  return wrote;
}

}  // namespace quorvel::protocol
