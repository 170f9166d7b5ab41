#include "securebrowser/live_client.hpp"

#include <mutex>

#include <asio.hpp>

#include "common/logging.hpp"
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

// Sends the link secret and waits for the secure browser to accept it.
Result<void> authenticate(LiveClient::Shared& shared, const std::string& secret, std::chrono::milliseconds timeout) {
  auto frame = NewMessageFrame(Message{ChannelInput, OpCodeAuthenticateRequest, Json{{"secret", secret}}});
  if (!frame) return std::unexpected(frame.error());
  if (auto wrote = writeFrame(shared, *frame); !wrote) return wrote;
  SocketReader reader(shared.socket);
  reader.setDeadline(std::chrono::steady_clock::now() + timeout);
  auto answer = ReadMessageFrame(reader);
  if (!answer) {
    if (IsEndOfStream(answer.error())) return fail("the secure browser closed the connection");
    return std::unexpected(answer.error());
  }
  auto message = DecodeMessage(answer->Data);
  if (!message) return std::unexpected(message.error());
  if (message->OpCode != OpCodeAuthenticateResponse) {
    return fail("unexpected answer with op code {}", message->OpCode);
  }
  const Json& accepted = message->Arguments.is_object() ? message->Arguments.value("accepted", Json()) : Json();
  if (!accepted.is_boolean() || !accepted.get<bool>()) return fail("the link secret was refused");
  return {};
}

}  // namespace

Result<std::unique_ptr<LiveClient>> NewLiveClient(std::uint16_t port, const std::string& secret,
                                                  ClientEvents* events, const LiveClientOptions& options) {
  auto shared = std::make_shared<LiveClient::Shared>();
  shared->events = events;
  const asio::ip::tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
  const std::string address = fmt::format("127.0.0.1:{}", port);
  asio::error_code lastError;
  bool connected = false;
  for (int i = 0; i < options.attempts; ++i) {
    log().Debug("Dial attempt", logging::kv("i", i));
    asio::error_code ec;
    shared->socket.connect(endpoint, ec);
    if (!ec) {
      // A frame is two writes (size, then data): without this each frame waits for a delayed ack.
      shared->socket.set_option(asio::ip::tcp::no_delay(true), ec);
      connected = true;
      break;
    }
    lastError = ec;
    asio::error_code ignored;
    shared->socket.close(ignored);
    std::this_thread::sleep_for(options.attemptDelay);
  }
  if (!connected) {
    std::string reason = lastError ? lastError.message() : std::string("no attempt made");
    log().Error("failed to create socket", logging::kv("address", address), logging::kv("err", reason));
    return fail("failed to create socket with: {}", reason);
  }
  if (auto proved = authenticate(*shared, secret, options.handshakeTimeout); !proved) {
    log().Error("failed to authenticate", logging::kv("address", address), logging::kv("err", proved.error()));
    asio::error_code ignored;
    shared->socket.close(ignored);
    return fail("failed to authenticate with: {}", proved.error().message);
  }
  return std::unique_ptr<LiveClient>(new LiveClient(std::move(shared)));
}

LiveClient::LiveClient(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

LiveClient::~LiveClient() { Stop(); }

void LiveClient::Start() {
  if (stopped_.load() || pump_.joinable()) return;
  shared_->running.store(true);
  // The pump holds the shared state, so a callback may stop and even destroy this client.
  pump_ = std::thread([shared = shared_] {
    SocketReader reader(shared->socket);
    while (shared->running.load()) {
      auto frame = ReadMessageFrame(reader);
      if (!frame) {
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
    if (!shared_->closed) shutdownSocket(shared_->socket);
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
