// A plain TCP connection to a local HTTP server, for the requests no well-behaved client sends:
// bytes written as given, answers read as they come, each read bounded in time.
#pragma once

#include <asio.hpp>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "protocol/socket_stream.hpp"

namespace quorvel::testing {

struct RawConnection {
  asio::io_context io;
  asio::ip::tcp::socket socket{io};

  explicit RawConnection(std::uint16_t port) { socket.connect({asio::ip::address_v4::loopback(), port}); }

  // False once the server has closed the connection.
  bool send(std::string_view bytes) {
    asio::error_code ec;
    asio::write(socket, asio::buffer(bytes.data(), bytes.size()), ec);
    return !ec;
  }

  // Everything until the server closes the connection (or `within` passes).
  std::string untilClosed(std::chrono::milliseconds within = std::chrono::seconds(5)) {
    protocol::SocketReader reader(socket);
    reader.setDeadline(std::chrono::steady_clock::now() + within);
    std::string text;
    char buffer[4096];
    for (;;) {
      auto got = reader.read(buffer, sizeof buffer);
      if (!got || *got == 0) return text;
      text.append(buffer, *got);
    }
  }

  // One answer with a Content-Length body, the connection left open.
  std::string one(std::chrono::milliseconds within = std::chrono::seconds(5)) {
    protocol::SocketReader reader(socket);
    reader.setDeadline(std::chrono::steady_clock::now() + within);
    std::string text;
    char c;
    while (!text.ends_with("\r\n\r\n")) {
      auto got = reader.read(&c, 1);
      if (!got || *got == 0) return text;
      text.push_back(c);
    }
    auto at = text.find("Content-Length: ");
    std::size_t length = at == std::string::npos ? 0 : std::stoul(text.substr(at + 16));
    for (std::size_t i = 0; i < length; ++i) {
      auto got = reader.read(&c, 1);
      if (!got || *got == 0) return text;
      text.push_back(c);
    }
    return text;
  }
};

}  // namespace quorvel::testing
