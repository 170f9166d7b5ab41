#include "securebrowser/live_client.hpp"

#include <mutex>

#include <asio.hpp>

#include "common/logging.hpp"
#include "platform/sockets.hpp"
#include "protocol/handshake.hpp"
#include "protocol/socket_stream.hpp"

namespace quorvel::securebrowser {

using namespace quorvel::protocol;

namespace {
logging::Logger& log() { return logging::GetLogger("SecureBrowserClient"); }

Json messageJson(const Message& message) {
  return Json{{"channel", message.Channel}, {"opCode", message.OpCode}, {"arguments", message.Arguments}};
}
}  // namespace

struct LiveClient::Shared {
  asio::io_context io;
  asio::ip::tcp::socket socket{io};
  std::mutex writeMutex;  // one frame at a time; also guards `closed`
  bool closed = false;
  std::atomic<bool> running{false};
  std::atomic<bool> ended{false};  // the pump has stopped reading
  // Set when Stop ran on the pump's own thread: the pump then ends unjoined and must not touch
  // anything shared with the rest of the process (the process may already be ending).
  bool detached = false;
  ClientEvents* events = nullptr;
};

namespace {

Result<void> writeFrame(LiveClient::Shared& shared, const MessageFrame& frame) {
  std::lock_guard lock(shared.writeMutex);
  if (shared.closed) return fail("connection closed");
  SocketWriter writer(shared.socket);
  return WriteMessageFrame(writer, frame);
}

// How one handshake ended: the peer was proven and accepted this side's proof; the peer gave a
// wrong or malformed proof (it does not know the secret, so nothing more is sent to it); or the
// connection failed before any proof (closed, refused, silent), which is worth another attempt.
enum class Handshake { Done, NotVerified, Interrupted };

struct HandshakeResult {
  Handshake outcome;
  std::string detail;
};

HandshakeResult handshake(LiveClient::Shared& shared, const std::string& secret, std::chrono::milliseconds timeout) {
  SocketReader reader(shared.socket);
  // The proofs cover both ends of this connection as this side sees them.
  auto endpoints = clientEndpoints(shared.socket);
  if (!endpoints) return {Handshake::Interrupted, endpoints.error().message};
  ClientHandshake handshake(secret, std::move(*endpoints));
  auto first = handshake.start();
  if (!first) return {Handshake::Interrupted, first.error().message};
  std::optional<Message> next = *first;
  for (;;) {
    if (next) {
      auto frame = NewMessageFrame(*next);
      if (!frame) return {Handshake::Interrupted, frame.error().message};
      if (auto wrote = writeFrame(shared, *frame); !wrote) return {Handshake::Interrupted, wrote.error().message};
    }
    // The next answer: a small frame within the timeout.
    reader.setDeadline(std::chrono::steady_clock::now() + timeout);
    auto frame = ReadMessageFrame(reader, kMaxHandshakeFrameSize);
    if (!frame) {
      if (IsEndOfStream(frame.error())) return {Handshake::Interrupted, "the connection was closed"};
      return {Handshake::Interrupted, frame.error().message};
    }
    auto message = DecodeMessage(frame->Data);
    if (!message) return {Handshake::NotVerified, message.error().message};
    HandshakeStep step = handshake.take(*message);
    if (step.state == HandshakeState::Failed) return {Handshake::NotVerified, step.reason};
    if (step.state == HandshakeState::Proven) return {Handshake::Done, {}};
    next = std::move(step.reply);
  }
}

void closeSocket(LiveClient::Shared& shared) {
  asio::error_code ignored;
  shared.socket.close(ignored);
}

}  // namespace

Result<std::unique_ptr<LiveClient>> NewLiveClient(std::uint16_t port, const std::string& secret,
                                                  ClientEvents* events, const LiveClientOptions& options) {
  const asio::ip::tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
  const std::string address = fmt::format("127.0.0.1:{}", port);
  const auto deadline = std::chrono::steady_clock::now() + options.connectTimeout;
  std::string lastError = "no attempt made";
  bool reached = false;  // some attempt got as far as a connection
  for (int i = 0;; ++i) {
    if (i > 0) {
      if (std::chrono::steady_clock::now() + options.attemptDelay > deadline) break;
      std::this_thread::sleep_for(options.attemptDelay);
    }
    if (options.peerStarting) {
      if (auto starting = options.peerStarting(); !starting) {
        log().Error("failed to create socket", logging::kv("address", address), logging::kv("err", starting.error()));
        return std::unexpected(starting.error());
      }
    }
    log().Debug("Dial attempt", logging::kv("i", i));
    auto shared = std::make_shared<LiveClient::Shared>();
    shared->events = events;
    asio::error_code ec;
    shared->socket.connect(endpoint, ec);
    if (ec) {
      lastError = ec.message();
      closeSocket(*shared);
      continue;
    }
    reached = true;
    // A frame is two writes (size, then data): without this each frame waits for a delayed ack.
    shared->socket.set_option(asio::ip::tcp::no_delay(true), ec);
    auto result = handshake(*shared, secret, options.handshakeTimeout);
    if (result.outcome == Handshake::Done) return std::unique_ptr<LiveClient>(new LiveClient(std::move(shared)));
    closeSocket(*shared);
    if (result.outcome == Handshake::NotVerified) {
      log().Error("the peer on the link port could not be verified", logging::kv("address", address),
                  logging::kv("err", result.detail));
      return fail(std::string(kNotVerified));
    }
    log().Debug("handshake interrupted", logging::kv("i", i), logging::kv("err", result.detail));
    lastError = result.detail;
  }
  if (reached) {
    log().Error("failed to complete the handshake", logging::kv("address", address), logging::kv("err", lastError));
    return fail(std::string(kNotVerified));
  }
  log().Error("failed to create socket", logging::kv("address", address), logging::kv("err", lastError));
  return fail("failed to create socket with: {}", lastError);
}

LiveClient::LiveClient(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

LiveClient::~LiveClient() { Stop(); }

void LiveClient::Start() {
  if (stopped_.load() || pump_.joinable()) return;
  shared_->running.store(true);
  // The pump holds the shared state, so a callback may stop and even destroy this client.
  pump_ = std::thread([shared = shared_] {
    SocketReader reader(shared->socket);
    reader.stopWhenCleared(&shared->running);
    while (shared->running.load()) {
      auto frame = ReadMessageFrame(reader);
      if (!frame) {
        shared->ended.store(true);
        if (!IsEndOfStream(frame.error()) && shared->running.load()) {
          log().Error("failed to read frame", logging::kv("err", frame.error()));
          if (shared->events != nullptr) {
            shared->events->OnClientClose(Error{fmt::format("failed to read frame with: {}", frame.error().message)});
          }
        }
        log().Debug("Breaking");
        break;
      }
      auto message = DecodeMessage(frame->Data);
      if (!message) {
        log().Error("failed to unmarshal message", logging::kv("err", message.error()));
        if (shared->events != nullptr) {
          shared->events->OnClientError(
              Error{fmt::format("failed to unmarshal message with: {}", message.error().message)});
        }
        continue;
      }
      log().Debug("Client receive a message", logging::kv("message", messageJson(*message)));
      if (shared->events != nullptr) shared->events->OnClientMessageReceived(*message);
    }
    if (!shared->detached) log().Debug("Stopped running");
  });
}

void LiveClient::Stop() {
  if (stopped_.exchange(true)) return;
  shared_->running.store(false);
  log().Debug("Waiting for pump to complete");
  {
    // Wakes a pump blocked on a silent peer.
    std::lock_guard lock(shared_->writeMutex);
    if (!shared_->closed) platform::shutdownSocket(shared_->socket);
  }
  if (pump_.joinable()) {
    if (pump_.get_id() == std::this_thread::get_id()) {
      // Called from a callback: the pump ends when that callback returns.
      shared_->detached = true;
      pump_.detach();
    } else {
      pump_.join();
    }
  }
  log().Debug("Closing connection");
  std::lock_guard lock(shared_->writeMutex);
  if (!shared_->closed) {
    // From the pump's own thread the pump is not reading now and reads nothing more.
    asio::error_code ignored;
    shared_->socket.close(ignored);
    shared_->closed = true;
  }
}

bool LiveClient::Connected() const { return !stopped_.load() && !shared_->ended.load(); }

void LiveClient::send(std::uint64_t opCode, Json arguments) {
  auto frame = NewMessageFrame(Message{ChannelInput, opCode, std::move(arguments)});
  ClientEvents* events = shared_->events;
  if (!frame) {
    if (events != nullptr) {
      log().Error("failed to create new message frame", logging::kv("err", frame.error()));
      events->OnClientError(Error{fmt::format("failed to create new message frame with: {}", frame.error().message)});
    }
    return;
  }
  if (auto wrote = writeFrame(*shared_, *frame); !wrote && events != nullptr) {
    log().Error("failed to write request", logging::kv("err", wrote.error()));
    events->OnClientError(Error{fmt::format("failed to write request with: {}", wrote.error().message)});
  }
}

void LiveClient::Show() { send(OpCodeShowRequest, Json::object()); }
void LiveClient::Hide() { send(OpCodeHideRequest, Json::object()); }
void LiveClient::Navigate(const std::string& url) { send(OpCodeNavigateRequest, Json{{"url", url}}); }
void LiveClient::Evaluate(const std::string& javascript) {
  send(OpCodeEvaluateRequest, Json{{"javascript", javascript}});
}
void LiveClient::Status() { send(OpCodeStatusRequest, Json::object()); }
void LiveClient::Shutdown() { send(OpCodeShutdownRequest, Json::object()); }

}  // namespace quorvel::securebrowser
