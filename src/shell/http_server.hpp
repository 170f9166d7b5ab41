// The small HTTP/1.1 server under browser mode, on 127.0.0.1 only.
//
// Everything a client sends is bounded before it is trusted: the request head in bytes, header
// count and time, the body in declared size and time, and each answer's delivery in time. A
// request is shown to `admit` as soon as its head has arrived, before any of its body is read, so
// a request without the token is answered and closed with its body unread, and a body longer than
// its route accepts is refused unread.
//
// Every client is this machine, so no count per address can tell a page from a hostile local
// program. Connections are counted instead by whether they have shown the token: connections that
// have not (new ones, ones that only fetched interface files) share a small budget, and a new one
// past it drops one of them: the one heard from least recently when it has been silent for a short
// grace, otherwise the oldest of those that have sent nothing yet (so a page whose request is under
// way keeps its place in a flood of silent connections), and when every one has sent bytes within
// the grace, again the one heard from least recently. A client trickling bytes therefore holds
// nothing a page with the token needs: its calls go over connections of the other budget, which
// only the token admits to.
//
// Bodies must come with Content-Length (browsers send it for every body they post); chunked
// request bodies are refused. Answers carry Content-Length, or are streams that end with the
// connection (Server-Sent Events).
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.hpp"

namespace quorvel::shell::http {

using Fields = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method;
  std::string version;  // "HTTP/1.1" or "HTTP/1.0"
  std::string path;  // the target's path, percent-decoded
  Fields query;      // the target's query parameters, decoded
  Fields headers;    // names in lower case, in the order sent
  std::string body;

  // The first header of this (lower-case) name, or the first query parameter of this name;
  // empty when there is none.
  std::string_view header(std::string_view name) const;
  std::string_view param(std::string_view name) const;
};

// Sends bytes of a stream answer; false once the client is gone or has not taken them in time.
using Write = std::function<bool(std::string_view bytes)>;

struct Response {
  int status = 200;
  std::string contentType;
  Fields headers;
  std::string body;
  // When set, the answer is a stream: after the head this is called again and again until it
  // answers false, and the connection then closes.
  std::function<bool(const Write& write)> stream;
};

struct Limits {
  std::size_t maxHeadBytes = 16u << 10;
  std::size_t maxHeaders = 64;
  // How long a connection may stay silent before its next request (a new connection too).
  std::chrono::milliseconds idleTimeout{10'000};
  // From a request's first byte to the end of its head.
  std::chrono::milliseconds headTimeout{5'000};
  // For a whole body: this, plus one second for every MiB declared.
  std::chrono::milliseconds bodyTimeout{10'000};
  // A client must take each answer, and each piece of a stream, within this.
  std::chrono::milliseconds writeTimeout{10'000};
  // Connections that have not shown the token; a new one past this drops one of them (above).
  std::size_t maxUntrusted = 16;
  // How long such a connection may stay silent before it is the first to be dropped.
  std::chrono::milliseconds untrustedGrace{1'000};
  // Connections that have; a request that would make one more is answered 503.
  std::size_t maxTrusted = 64;
};

// What the server does with a request whose head has arrived.
struct Admission {
  // Answered at once, the body unread; the connection is closed after it.
  std::optional<Response> refusal;
  // A longer declared body is answered 413, unread.
  std::size_t maxBody = 0;
  // The request showed the token: its connection moves to the trusted budget.
  bool trusted = false;
};

class Server {
 public:
  using Admit = std::function<Admission(const Request& head)>;
  using Handle = std::function<void(const Request& request, Response& response)>;

  // The server's own errors (bad requests, bodies too long, too slow) are answered as JSON
  // {"error": TEXT}, like the answers of browser mode.
  Server(Limits limits, Admit admit, Handle handle);
  // Stops, and waits until every connection has ended.
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds 127.0.0.1:port (0: any free port) so that no other socket can bind it while it is
  // listened on; answers the port.
  Result<std::uint16_t> bind(std::uint16_t port);
  // Accepts connections until stop; false when accepting failed for another reason.
  bool run();
  // Ends accepting and every connection (a blocked read or write wakes); any thread, any time.
  void stop();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// Reads a request head, without the blank line that ends it: the request (its body still empty),
// or the answer that refuses it (400, or 431 past Limits::maxHeaders).
std::expected<Request, Response> parseRequestHead(std::string_view head, const Limits& limits);

// The body length a request declares: 0 without Content-Length, or the answer that refuses it
// (chunked or otherwise encoded bodies, a length that is not a plain number, lengths that differ).
std::expected<std::uint64_t, Response> declaredBodyLength(const Request& request);

// Percent-decodes text; '+' is a space when `plusIsSpace` (query strings). Nothing when a '%' is
// not followed by two hex digits.
std::optional<std::string> percentDecode(std::string_view text, bool plusIsSpace);

}  // namespace quorvel::shell::http
