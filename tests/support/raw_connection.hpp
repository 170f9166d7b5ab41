// A plain TCP connection to a local HTTP server, for the requests no well-behaved client sends:
// bytes written as given, answers read as they come, each read bounded in time.
#pragma once

#include <asio.hpp>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/sockets.hpp"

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
    const auto deadline = std::chrono::steady_clock::now() + within;
    std::string text;
    char buffer[4096];
    for (;;) {
      const auto got = read(buffer, sizeof buffer, deadline);
      if (got == 0) return text;
      text.append(buffer, got);
    }
  }

  // One answer with a Content-Length body, the connection left open.
  std::string one(std::chrono::milliseconds within = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    std::string text;
    char c;
    while (!text.ends_with("\r\n\r\n")) {
      if (read(&c, 1, deadline) == 0) return text;
      text.push_back(c);
    }
    auto at = text.find("Content-Length: ");
    std::size_t length = at == std::string::npos ? 0 : std::stoul(text.substr(at + 16));
    for (std::size_t i = 0; i < length; ++i) {
      if (read(&c, 1, deadline) == 0) return text;
      text.push_back(c);
    }
    return text;
  }

 private:
  // Bytes that arrive before the deadline; 0 once the connection is closed, fails or the deadline passes.
  std::size_t read(char* buffer, std::size_t size, std::chrono::steady_clock::time_point deadline) {
    if (!platform::waitForSocket(socket, false, deadline)) return 0;
    asio::error_code ec;
    const std::size_t got = socket.read_some(asio::buffer(buffer, size), ec);
    return ec ? 0 : got;
  }
};

}  // namespace quorvel::testing
