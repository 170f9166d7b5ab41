// The part of the socket calls that is the same on every system.
#include "platform/sockets.hpp"

#include <algorithm>

namespace quorvel::platform {

Result<void> waitForSocket(asio::ip::tcp::socket& socket, bool forWriting,
                           std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    // Rounded up, so 0.4 ms left still waits 1 ms instead of counting as timed out.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return fail("timed out");
    // The cap keeps the value within int: a deadline 90 s away takes a poll of 60 s, then one of
    // about 30 s.
    const int wait = static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count(), 60'000));
    auto ready = pollSocket(socket, forWriting, wait);
    if (!ready) return std::unexpected(ready.error());
    if (*ready) return {};
  }
}

Result<void> bindExclusively(asio::ip::tcp::acceptor& acceptor, const asio::ip::tcp::endpoint& endpoint) {
  asio::error_code ec;
  acceptor.open(endpoint.protocol(), ec);
  // The option must be set before bind to affect it. Each step runs only if the earlier ones
  // succeeded, so ec keeps the first error.
  if (!ec) ec = makePortExclusive(acceptor.native_handle());
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return fail("{}", ec.message());
  return {};
}

}  // namespace quorvel::platform
