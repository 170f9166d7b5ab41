/*
 * Serves HTTP/1.x with blocking accepts on the thread inside run and one detached thread per
 * connection. That thread loops: it reads and parses a head, asks admit, checks the declared
 * length, reads the body, calls handle and answers, until the connection is to close. One mutex
 * guards the connection lists and the count of running threads, while the stopping flag is atomic
 * so that loops can test it without the lock. A successful bind must come before run.
 */
#include "shell/http_server.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

#include <asio.hpp>

#include "common/json_codec.hpp"
#include "platform/sockets.hpp"

namespace quorvel::shell::http {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::string_view kHeadEnd = "\r\n\r\n";

std::string_view reason(int status) {
  switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 408: return "Request Timeout";
    case 413: return "Content Too Large";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    default: return "Unknown";
  }
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool isTokenCharacter(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Whether a comma-separated header value holds this token (in any case).
bool hasToken(std::string_view value, std::string_view token) {
  // With "keep-alive, Close" and the token "close", the first item differs in length and the
  // second matches once trimmed and lowered.
  while (!value.empty()) {
    auto comma = value.find(',');
    std::string_view item = trim(value.substr(0, comma));
    if (item.size() == token.size() &&
        std::equal(item.begin(), item.end(), token.begin(), [](char a, char b) { return lower(a) == lower(b); })) {
      return true;
    }
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return false;
}

Response errorResponse(int status, std::string_view text) {
  Response response;
  response.status = status;
  response.contentType = "application/json";
  response.headers.emplace_back("Cache-Control", "no-store");
  response.body = Json{{"error", text}}.dump();
  return response;
}

std::unexpected<Response> refuse(int status, std::string_view text) { return std::unexpected(errorResponse(status, text)); }

}  // namespace

std::expected<Request, Response> parseRequestHead(std::string_view head, const Limits& limits) {
  Request request;
  // The caller cuts the head before its final blank line, so the last line has no line break; find
  // then gives npos and substr takes the rest.
  auto lineEnd = head.find("\r\n");
  std::string_view line = head.substr(0, lineEnd);
  head.remove_prefix(lineEnd == std::string_view::npos ? head.size() : lineEnd + 2);

  // METHOD SP TARGET SP HTTP/1.x
  auto firstSpace = line.find(' ');
  // Splitting at the first and last space leaves any others inside the target, where they are
  // refused: "GET /a b HTTP/1.1" gives the target "/a b".
  auto lastSpace = line.rfind(' ');
  if (firstSpace == std::string_view::npos || firstSpace == lastSpace) return refuse(400, "bad request line");
  std::string_view method = line.substr(0, firstSpace);
  std::string_view target = line.substr(firstSpace + 1, lastSpace - firstSpace - 1);
  std::string_view version = line.substr(lastSpace + 1);
  if (method.empty() || !std::ranges::all_of(method, isTokenCharacter)) return refuse(400, "bad request method");
  if (version != "HTTP/1.1" && version != "HTTP/1.0") return refuse(400, "unsupported HTTP version");
  // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative and count
  // as a control character.
  if (target.empty() || target.front() != '/' ||
      std::ranges::any_of(target, [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; })) {
    return refuse(400, "bad request target");
  }
  request.method = std::string(method);
  request.version = std::string(version);
  auto question = target.find('?');
  // The split at '?' comes before decoding, so an encoded %3F stays part of the path. The decoded
  // path can hold characters refused in the raw target, such as a space from %20.
  auto path = percentDecode(target.substr(0, question), false);
  if (!path) return refuse(400, "bad request target");
  request.path = std::move(*path);
  if (question != std::string_view::npos) {
    std::string_view query = target.substr(question + 1);
    while (!query.empty()) {
      auto amp = query.find('&');
      std::string_view pair = query.substr(0, amp);
      query.remove_prefix(amp == std::string_view::npos ? query.size() : amp + 1);
      if (pair.empty()) continue;
      auto equals = pair.find('=');
      auto name = percentDecode(pair.substr(0, equals), true);
      auto value = percentDecode(equals == std::string_view::npos ? "" : pair.substr(equals + 1), true);
      if (!name || !value) return refuse(400, "bad query string");
      request.query.emplace_back(std::move(*name), std::move(*value));
    }
  }

  while (!head.empty()) {
    lineEnd = head.find("\r\n");
    line = head.substr(0, lineEnd);
    head.remove_prefix(lineEnd == std::string_view::npos ? head.size() : lineEnd + 2);
    if (request.headers.size() >= limits.maxHeaders) return refuse(431, "too many header fields");
    auto colon = line.find(':');
    // A name is a token right before the colon (no space; a line starting with one would fold).
    if (colon == std::string_view::npos || colon == 0 || !std::ranges::all_of(line.substr(0, colon), isTokenCharacter)) {
      return refuse(400, "bad header field");
    }
    std::string name(line.substr(0, colon));
    std::ranges::transform(name, name.begin(), lower);
    std::string_view value = trim(line.substr(colon + 1));
    if (std::ranges::any_of(value, [](char c) { return c == '\r' || c == '\n' || c == '\0'; })) {
      return refuse(400, "bad header field");
    }
    request.headers.emplace_back(std::move(name), std::string(value));
  }
  return request;
}

std::expected<std::uint64_t, Response> declaredBodyLength(const Request& request) {
  std::optional<std::uint64_t> length;
  for (const auto& [name, value] : request.headers) {
    // Content-Length is what tells serve where a body ends; the unread rest of a chunked body
    // would be taken for the next request.
    if (name == "transfer-encoding") return refuse(501, "request bodies must come with Content-Length");
    if (name != "content-length") continue;
    // Eighteen digits stay below 10^18, which fits in 64 bits, so an accepted number has not
    // wrapped. For refused text the sum below is meaningless but unused.
    const bool digits = !value.empty() && value.size() <= 18 &&
                        std::ranges::all_of(value, [](char c) { return c >= '0' && c <= '9'; });
    std::uint64_t parsed = 0;
    for (char c : value) parsed = parsed * 10 + static_cast<std::uint64_t>(c - '0');
    // Repeated fields are accepted when they agree as numbers, so 5 and 05 pass while 5 and 6 are
    // refused.
    if (!digits || (length && *length != parsed)) return refuse(400, "bad Content-Length");
    length = parsed;
  }
  return length.value_or(0);
}


std::optional<std::string> percentDecode(std::string_view text, bool plusIsSpace) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      // Both digits must lie inside the text: "%4" has i + 2 equal to the size and fails, while
      // "%41" gives 4 * 16 + 1 = 65, an 'A'.
      if (i + 2 >= text.size()) return std::nullopt;
      int high = hex(text[i + 1]), low = hex(text[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      out.push_back(static_cast<char>(high * 16 + low));
      i += 2;
    } else if (c == '+' && plusIsSpace) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// The view points into this request, so it must not outlive it. An empty result does not tell a
// missing header from one with an empty value.
std::string_view Request::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (key == name) return value;
  }
  return {};
}

std::string_view Request::param(std::string_view name) const {
  for (const auto& [key, value] : query) {
    if (key == name) return value;
  }
  return {};
}

namespace {

struct Connection {
  explicit Connection(asio::ip::tcp::socket s) : socket(std::move(s)) {}
  asio::ip::tcp::socket socket;
  bool trusted = false;  // under State::mutex
  platform::Hearing hearing;
};

}  // namespace

// Owned jointly by the Server and the detached connection threads, so a thread that is just
// finishing still finds its mutex and io context.
struct Server::State {
  State(Limits l, Admit a, Handle h) : limits(l), admit(std::move(a)), handle(std::move(h)) {}

  Limits limits;
  Admit admit;
  Handle handle;
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor{io};
  std::atomic<bool> stopping{false};

  std::mutex mutex;
  std::condition_variable ended;
  std::list<std::shared_ptr<Connection>> untrusted;  // oldest first
  std::list<std::shared_ptr<Connection>> trusted;
  std::size_t running = 0;  // connection threads not yet ended

  // Admits a new connection to the untrusted budget, dropping one past it (see the header).
  void add(const std::shared_ptr<Connection>& connection) {
    // stop sets the flag before it takes this mutex. A connection added before stop's sweep is
    // found in the list, and one added after it sees the flag here, so neither is left open.
    std::lock_guard lock(mutex);
    // Accepted just as the server stops: its thread ends at once.
    if (stopping) platform::shutdownSocket(connection->socket);
    // With a limit of 16, the 17th connection pushes one out and the list stays at 16. Dropping
    // only shuts the socket down; the dropped connection's own thread then leaves serve and
    // releases it.
    if (untrusted.size() >= limits.maxUntrusted && !untrusted.empty()) {
      auto drop = platform::connectionToDrop(untrusted.begin(), untrusted.end(), limits.untrustedGrace);
      platform::shutdownSocket((*drop)->socket);
      untrusted.erase(drop);
    }
    untrusted.push_back(connection);
    ++running;
  }

  // Moves a connection that showed the token to the trusted budget; false when that is full (or
  // the connection was dropped meanwhile).
  bool trust(const std::shared_ptr<Connection>& connection) {
    std::lock_guard lock(mutex);
    if (connection->trusted) return true;
    auto it = std::ranges::find(untrusted, connection);
    if (it == untrusted.end() || trusted.size() >= limits.maxTrusted) return false;
    untrusted.erase(it);
    trusted.push_back(connection);
    connection->trusted = true;
    return true;
  }

  // Ends a connection whose requests are served. What the client still sends is read and dropped
  // for a moment first: closing a socket with unread bytes resets the connection, and the client
  // could lose the answer it was just sent (a refusal, whose body was left unread).
  void close(std::shared_ptr<Connection>& connection) {
    asio::error_code ec;
    connection->socket.shutdown(asio::socket_base::shutdown_send, ec);
    const auto deadline = Clock::now() + 500ms;
    std::string discard;
    // Bounded by 500 ms, by about 1 MiB and by stopping, so a client that keeps sending cannot
    // hold the thread.
    for (std::size_t drained = 0; !stopping && drained < (1u << 20);) {
      discard.clear();
      auto got = receive(*connection, discard, 1u << 20, deadline);
      if (!got || *got == 0) break;
      drained += *got;
    }
    {
      std::lock_guard lock(mutex);
      untrusted.remove(connection);
      trusted.remove(connection);
    }
    connection.reset();  // the socket closes while the io context it belongs to still exists
    // Counted down last, after this thread has let go of the connection, because ~Server returns
    // once the count reaches zero.
    std::lock_guard lock(mutex);
    --running;
    ended.notify_all();
  }

  // Writes all of the bytes by the deadline.
  bool send(Connection& c, std::string_view bytes) {
    const auto deadline = Clock::now() + limits.writeTimeout;
    while (!bytes.empty()) {
      asio::error_code ec;
      std::size_t wrote = c.socket.write_some(asio::buffer(bytes.data(), bytes.size()), ec);
      if (ec == asio::error::would_block || ec == asio::error::try_again) {
        if (!platform::waitForSocket(c.socket, true, deadline)) return false;
        continue;
      }
      if (ec) return false;
      bytes.remove_prefix(wrote);
    }
    return true;
  }

  // Reads what is there into `buffer` (at most `most` bytes more) by the deadline: the bytes
  // read, 0 at the end of the stream, nothing on a failure or at the deadline.
  std::optional<std::size_t> receive(Connection& c, std::string& buffer, std::size_t most, Clock::time_point deadline) {
    char chunk[16384];
    for (;;) {
      asio::error_code ec;
      std::size_t got = c.socket.read_some(asio::buffer(chunk, std::min(sizeof chunk, most)), ec);
      if (ec == asio::error::would_block || ec == asio::error::try_again) {
        if (!platform::waitForSocket(c.socket, false, deadline)) return std::nullopt;
        continue;
      }
      if (ec == asio::error::eof) return 0;
      if (ec) return std::nullopt;
      buffer.append(chunk, got);
      if (got > 0) c.hearing.heard();
      return got;
    }
  }

  bool respond(Connection& c, const Response& response, bool close) {
    std::string head = fmt::format("HTTP/1.1 {} {}\r\n", response.status, reason(response.status));
    if (!response.contentType.empty()) head += "Content-Type: " + response.contentType + "\r\n";
    for (const auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
    // A stream's length is not known ahead, so closing the connection marks its end; this is why
    // the stream branch below returns false even when the stream ended normally.
    if (!response.stream) head += fmt::format("Content-Length: {}\r\n", response.body.size());
    if (close || response.stream) head += "Connection: close\r\n";
    head += "\r\n";
    if (!response.stream) {
      // Small bodies go out with the head in one send. From 65536 bytes the copy is avoided, and
      // head and body each get their own write deadline.
      if (response.body.size() < 65536) return send(c, head + response.body);
      return send(c, head) && send(c, response.body);
    }
    if (!send(c, head)) return false;
    const Write write = [this, &c](std::string_view bytes) { return !stopping && send(c, bytes); };
    while (!stopping && response.stream(write)) {
    }
    return false;
  }

  // Serves the requests of one connection, one after another, until it closes.
  void serve(const std::shared_ptr<Connection>& connection) {
    Connection& c = *connection;
    std::string buffer;  // bytes read and not yet used
    for (;;) {
      // The head: the first byte within the idle time, the rest soon after it.
      std::size_t headEnd = std::string::npos;
      auto deadline = Clock::now() + limits.idleTimeout;
      // Bytes left over from the previous request already count as the start of this one, so the
      // shorter head time applies at once.
      bool started = !buffer.empty();
      if (started) deadline = Clock::now() + limits.headTimeout;
      for (;;) {
        headEnd = buffer.find(kHeadEnd);
        if (headEnd != std::string::npos) break;
        if (buffer.size() > limits.maxHeadBytes) {
          respond(c, errorResponse(431, "request head too large"), true);
          return;
        }
        // The buffer holds at most maxHeadBytes here, so at least 5 bytes are asked for. Asking
        // for zero would return 0 and look like the end of the stream.
        auto got = receive(c, buffer, limits.maxHeadBytes + kHeadEnd.size() - buffer.size() + 1, deadline);
        if (!got || *got == 0) {
          // Silence before a request just ends the connection; a head cut short is answered.
          if (!got && !buffer.empty() && !stopping) respond(c, errorResponse(408, "request head too slow"), true);
          return;
        }
        if (!started) {
          started = true;
          // Set once, at the first byte, and not renewed by later ones: with the default limits a
          // first byte at 9 s gives until 14 s, however slowly the rest arrives.
          deadline = Clock::now() + limits.headTimeout;
        }
      }
      // A read may go up to 5 bytes past the limit, so the blank line can be found just beyond it.
      if (headEnd > limits.maxHeadBytes) {
        respond(c, errorResponse(431, "request head too large"), true);
        return;
      }
      auto parsed = parseRequestHead(std::string_view(buffer).substr(0, headEnd), limits);
      // The parsed request owns copies of its strings, so these bytes can go. What stays is the
      // start of the body or of the next request.
      buffer.erase(0, headEnd + kHeadEnd.size());
      if (!parsed) {
        respond(c, parsed.error(), true);
        return;
      }
      Request& request = *parsed;

      // Runs on the connection's own thread, as handle does, so both can be called by several
      // threads at once.
      Admission admission = admit(request);
      // Done before the refusal is looked at, so a full trusted budget answers 503 even where
      // admit also refused.
      if (admission.trusted && !trust(connection)) {
        respond(c, errorResponse(503, "too many connections"), true);
        return;
      }
      if (admission.refusal) {
        respond(c, *admission.refusal, true);
        return;
      }
      auto length = declaredBodyLength(request);
      if (!length) {
        respond(c, length.error(), true);
        return;
      }
      if (*length > admission.maxBody) {
        respond(c, errorResponse(413, "request body too large"), true);
        return;
      }
      if (*length > 0) {
        // Sent after the length check, so a client that waits for it does not send a body that is
        // going to be refused.
        if (hasToken(request.header("expect"), "100-continue") && !send(c, "HTTP/1.1 100 Continue\r\n\r\n")) return;
        // A declared 5 MiB adds 5 s to the default 10 s; anything below 1 MiB adds nothing.
        const auto bodyDeadline = Clock::now() + limits.bodyTimeout + std::chrono::seconds(*length >> 20);
        request.body = std::move(buffer);
        buffer.clear();
        // With a length of 10 and 25 bytes buffered, 10 become the body and 15 go back to the
        // buffer for the next round.
        if (request.body.size() > *length) {  // the next request's bytes, already read
          buffer = request.body.substr(*length);
          request.body.resize(*length);
        }
        request.body.reserve(*length);
        while (request.body.size() < *length) {
          auto got = receive(c, request.body, *length - request.body.size(), bodyDeadline);
          if (!got || *got == 0) {
            if (!got && !stopping) respond(c, errorResponse(408, "request body too slow"), true);
            return;
          }
        }
      }

      Response response;
      handle(request, response);
      const bool close = stopping || request.version == "HTTP/1.0" || hasToken(request.header("connection"), "close");
      if (!respond(c, response, close) || close) return;
    }
  }
};

Server::Server(Limits limits, Admit admit, Handle handle)
    : state_(std::make_shared<State>(limits, std::move(admit), std::move(handle))) {}

Server::~Server() {
  stop();
  std::unique_lock lock(state_->mutex);
  state_->ended.wait(lock, [this] { return state_->running == 0; });
}

Result<std::uint16_t> Server::bind(std::uint16_t port) {
  const asio::ip::tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
  if (auto bound = platform::bindExclusively(state_->acceptor, endpoint); !bound) {
    asio::error_code ignored;
    state_->acceptor.close(ignored);
    return std::unexpected(bound.error());
  }
  asio::error_code ec;
  // Port 0 lets the system choose, so the real port is read back.
  auto local = state_->acceptor.local_endpoint(ec);
  if (ec) return fail("{}", ec.message());
  return local.port();
}

bool Server::run() {
  State& s = *state_;
  while (!s.stopping) {
    asio::ip::tcp::socket socket(s.io);
    asio::error_code ec;
    s.acceptor.accept(socket, ec);
    // Tested before the error, because stop wakes accept, and whatever comes of that, a connection
    // or an error, is to be let go.
    if (s.stopping) break;
    if (ec) {
      // Out of descriptors or a connection reset before it was taken: try again shortly.
      if (ec == asio::error::no_descriptors || ec == asio::error::connection_aborted ||
          ec == asio::error::no_buffer_space || ec == asio::error::interrupted || ec == asio::error::try_again) {
        std::this_thread::sleep_for(10ms);
        continue;
      }
      return false;
    }
    // Without this a read or write would block in the call itself, and the deadlines in send and
    // receive would not apply.
    socket.non_blocking(true, ec);
    if (ec) continue;
    auto connection = std::make_shared<Connection>(std::move(socket));
    // Registered before its thread starts, so the running count already includes it if the
    // destructor begins to wait.
    s.add(connection);
    std::thread([state = state_, connection]() mutable {
      state->serve(connection);
      state->close(connection);
    }).detach();
  }
  return true;
}

void Server::stop() {
  State& s = *state_;
  if (s.stopping.exchange(true)) return;
  if (s.acceptor.is_open()) platform::wakeAcceptor(s.acceptor);
  std::lock_guard lock(s.mutex);
  // Connections are shut down but not erased here: each thread wakes and removes its own in close.
  for (auto& connection : s.untrusted) platform::shutdownSocket(connection->socket);
  for (auto& connection : s.trusted) platform::shutdownSocket(connection->socket);
}

}  // namespace quorvel::shell::http
