// The part of the socket calls that is the same on every system.
#include "platform/sockets.hpp"

namespace quorvel::platform {

Result<void> bindExclusively(asio::ip::tcp::acceptor& acceptor, const asio::ip::tcp::endpoint& endpoint) {
  asio::error_code ec;
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) ec = makePortExclusive(acceptor.native_handle());
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return fail("{}", ec.message());
  return {};
}

}  // namespace quorvel::platform
