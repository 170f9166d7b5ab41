/*
 * Runs a loopback TCP server with one accept thread and one thread per connection. The accept
 * thread registers each connection and starts its thread, which reads frames, passes them to the
 * handshake until the link secret is proven, and from then on to the request handler. Broadcasts
 * go from the caller's thread to the proven connections. The connections lock guards the map, each
 * connection's write lock keeps its frames whole, and the task count lets Stop wait until every
 * thread is done with the server.
 */
#include "server.hpp"

#include <algorithm>

#include "common/logging.hpp"
#include "platform/sockets.hpp"
#include "protocol/handshake.hpp"
#include "protocol/socket_stream.hpp"

namespace quorvel::securebrowser {

using namespace quorvel::protocol;

namespace {
logging::Logger& log() { return logging::GetLogger("Server"); }
constexpr std::size_t kReadBufferSize = 4096;
}  // namespace

// Held by shared pointer, because the map, the connection's own thread and a broadcast in progress
// can each need it after another has let go.
struct Server::Connection {
  Connection(asio::ip::tcp::socket s, std::string secret, LinkEndpoints endpoints)
      : socket(std::move(s)), handshake(std::move(secret), std::move(endpoints)) {}
  asio::ip::tcp::socket socket;
  // The object's own address as text, so it is unique among the connections in the map for as long
  // as they live there.
  std::string moniker;
  std::uint64_t number = 0;
  std::mutex writeMutex;  // one frame at a time; also guards `closed`
  bool closed = false;
  // Atomic because the accept thread and broadcasts read it without taking the write lock under
  // which it is set.
  std::atomic<bool> authenticated{false};
  // Dropped to make room for a newer unproven connection (guarded by the connections lock).
  bool dropped = false;
  platform::Hearing hearing;
  BrowserHandshake handshake;

  // Fails once the connection's thread has closed the socket, which a broadcast that copied the
  // pointer earlier can run into.
  Result<void> write(const MessageFrame& frame) {
    std::lock_guard lock(writeMutex);
    if (closed) return fail("connection closed");
    SocketWriter writer(socket);
    return WriteMessageFrame(writer, frame);
  }
};

// The handler is kept as a plain pointer and not owned, so it must outlive the running server;
// with null, requests get no answer.
Result<std::unique_ptr<Server>> NewServer(std::uint16_t port, std::string secret, RequestHandler* handler,
                                          ServerOptions options) {
  std::unique_ptr<Server> server(new Server(std::move(secret), handler, options));
  const asio::ip::tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
  if (auto bound = platform::bindExclusively(server->listener_, endpoint); !bound) {
    log().Error("failed to create listener", logging::kv("address", fmt::format("127.0.0.1:{}", port)),
                logging::kv("err", bound.error().message));
    return fail("failed to create listener with: {}", bound.error().message);
  }
  // Read back from the socket rather than copied from the argument: with port 0 the system chooses
  // the number.
  server->port_ = server->listener_.local_endpoint().port();
  return server;
}

Server::Server(std::string secret, RequestHandler* handler, ServerOptions options)
    : secret_(std::move(secret)), requestHandler_(handler), options_(options) {}

Server::~Server() { Stop(); }

void Server::Start() {
  if (running_.exchange(true)) return;
  {
    // Counted before the thread exists, so that Stop cannot find a count of zero while the accept
    // loop is about to run.
    std::lock_guard lock(tasksMutex_);
    ++tasks_;
  }
  acceptTask_ = std::thread([this] { acceptLoop(); });
}

// A call on a server that is not running only joins the accept thread, if there is one, so the
// destructor may follow an explicit Stop. Must not be called from a connection's thread, for
// instance inside the request handler: that thread is itself counted in the tasks waited for here.
void Server::Stop() {
  if (!running_.exchange(false)) {
    if (acceptTask_.joinable()) acceptTask_.join();
    return;
  }
  // The accept call blocks, so it has to be woken to notice that the running flag is cleared. Once
  // the accept thread is joined no connection can be added, and the loop below reaches every one
  // that is left.
  platform::wakeAcceptor(listener_);
  if (acceptTask_.joinable()) acceptTask_.join();
  asio::error_code ignored;
  listener_.close(ignored);
  {
    // Every connection reads the end of its stream and ends, so Stop never waits on a client that
    // says nothing; answers already being written still go out, since only the reading side is shut.
    std::lock_guard lock(connectionsMutex_);
    for (auto& [moniker, connection] : connections_) platform::shutdownReading(connection->socket);
  }
  {
    std::unique_lock lock(tasksMutex_);
    tasksEnded_.wait(lock, [this] { return tasks_ == 0; });
  }
  joinConnectionTasks(false);
}

// With finishedOnly, threads still at work stay in the list, so the accept loop is not held up by
// a busy client. Without it, each join waits for its thread to end.
void Server::joinConnectionTasks(bool finishedOnly) {
  std::erase_if(connectionTasks_, [finishedOnly](ConnectionTask& task) {
    if (finishedOnly && !task.finished->load()) return false;
    task.thread.join();
    return true;
  });
}

void Server::endTask() {
  std::lock_guard lock(tasksMutex_);
  if (--tasks_ == 0) tasksEnded_.notify_all();
}

std::size_t Server::connectionCount() const {
  std::lock_guard lock(connectionsMutex_);
  return connections_.size();
}

void Server::acceptLoop() {
  while (running_.load()) {
    log().Debug("waiting for connections", logging::kv("func", std::string_view("Server.Pump")));
    asio::ip::tcp::socket socket(io_);
    asio::error_code ec;
    listener_.accept(socket, ec);
    // When Stop has closed things down the error is expected: it is not logged, and the loop
    // condition ends the loop.
    if (ec) {
      if (running_.load()) {
        log().Error("failed to accept connection", logging::kv("err", ec.message()));
        // Out of descriptors and the like: do not spin.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      continue;
    }
    // The connection accepted here may be just the one that woke the loop for Stop; it is dropped
    // without being registered.
    if (!running_.load()) break;
    log().Debug("handling client connection");
    // A frame is two writes (size, then data): without this each frame waits for a delayed ack.
    socket.set_option(asio::ip::tcp::no_delay(true), ec);
    // The proofs of this connection's handshake cover both of its ends as this side sees them.
    auto endpoints = browserEndpoints(socket);
    if (!endpoints) {
      log().Warn("connection gone before its handshake", logging::kv("err", endpoints.error()));
      socket.close(ec);
      continue;
    }
    auto connection = std::make_shared<Connection>(std::move(socket), secret_, std::move(*endpoints));
    connection->moniker = fmt::format("{}", fmt::ptr(connection.get()));
    {
      std::lock_guard lock(connectionsMutex_);
      // Room is made before the newcomer enters the map, so the newcomer can never be the one
      // dropped.
      makeRoomForUnproven();
      connection->number = ++accepted_;
      connections_.emplace(connection->moniker, connection);
    }
    {
      std::lock_guard lock(tasksMutex_);
      ++tasks_;
    }
    joinConnectionTasks(true);
    // The flag lives on the heap, shared by the thread and the list, because the list moves its
    // entries when it grows.
    auto finished = std::make_shared<std::atomic<bool>>(false);
    // The lambda is mutable so that it can move its pointer into handleConnection. A copy left in
    // the lambda would keep the socket alive past the reset at the end of that method.
    connectionTasks_.push_back(ConnectionTask{std::thread([this, connection, finished]() mutable {
                                                handleConnection(std::move(connection));
                                                finished->store(true);
                                              }),
                                              finished});
  }
  endTask();
}

// With the default limit of 8, seven unproven connections leave things as they are; with eight,
// one is dropped and the newcomer takes its place. Dropped connections stay in the map until their
// threads remove them, so they are skipped here and not counted or chosen twice. The plain
// pointers hold good because the caller keeps the lock.
void Server::makeRoomForUnproven() {
  std::vector<Connection*> unproven;
  for (const auto& [moniker, connection] : connections_) {
    if (!connection->authenticated.load() && !connection->dropped) unproven.push_back(connection.get());
  }
  // The check for an empty list matters when the limit is set to 0: there would be nobody to
  // choose from.
  if (unproven.size() < options_.maxUnproven || unproven.empty()) return;
  std::ranges::sort(unproven, {}, &Connection::number);  // oldest first
  Connection* drop = *platform::connectionToDrop(unproven.begin(), unproven.end(), options_.unprovenGrace);
  log().Warn("too many connections without proof; dropping one", logging::kv("moniker", drop->moniker));
  drop->dropped = true;
  // Its task wakes with the end of the stream and removes it.
  platform::shutdownSocket(drop->socket);
}

void Server::handleConnection(std::shared_ptr<Connection> connection) {
  const std::string moniker = connection->moniker;
  {
    SocketReader socketReader(connection->socket, kReadBufferSize);
    // One fixed point in time for the whole handshake, not a pause allowed between messages; it is
    // lifted once the secret is proven.
    socketReader.setDeadline(std::chrono::steady_clock::now() + options_.authenticationTimeout);
    socketReader.stopWhenCleared(&running_);
    // Notes every arrival of the client's bytes, for the choice of whom to drop in a flood.
    struct HeardReader final : ByteReader {
      HeardReader(SocketReader& r, Connection& c) : inner(r), connection(c) {}
      Result<std::size_t> read(char* buffer, std::size_t size) override {
        auto got = inner.read(buffer, size);
        if (got && *got > 0 && !connection.authenticated.load()) connection.hearing.heard();
        return got;
      }
      SocketReader& inner;
      Connection& connection;
    } reader(socketReader, *connection);
    while (running_.load()) {
      // Until the handshake is done only small frames are read.
      auto frame = ReadMessageFrame(reader, connection->authenticated.load() ? kMaxFrameSize : kMaxHandshakeFrameSize);
      if (!frame) {
        // A client that simply hangs up is the normal end and is not logged as an error.
        if (!IsEndOfStream(frame.error())) {
          log().Error("failed to read message frame", logging::kv("moniker", moniker),
                      logging::kv("err", frame.error()));
        }
        break;
      }
      auto message = DecodeMessage(frame->Data);
      if (!message) {
        log().Error("failed to unmarshal message", logging::kv("moniker", moniker), logging::kv("err", message.error()));
        break;
      }
      // Until the proof is complete every message goes to the handshake, so the request handler
      // never sees one from an unproven client. A handshake step may succeed without completing
      // the proof, hence the second look at the flag before the deadline is lifted.
      if (!connection->authenticated.load()) {
        if (!handshake(*connection, *message)) break;
        if (connection->authenticated.load()) socketReader.setDeadline(std::nullopt);
        continue;
      }
      if (auto handled = handleMessage(*connection, *message); !handled) {
        log().Error("failed to handle message", logging::kv("moniker", moniker), logging::kv("err", handled.error()));
        break;
      }
    }
  }
  log().Debug("stopped", logging::kv("moniker", moniker));
  {
    // Removed from the map first, so no new broadcast picks up a connection that is about to
    // close.
    std::lock_guard lock(connectionsMutex_);
    connections_.erase(moniker);
  }
  log().Debug("closing connection", logging::kv("moniker", moniker));
  {
    // Taking the write lock lets a frame being written finish before the socket closes, and
    // `closed` makes later writes fail cleanly.
    std::lock_guard lock(connection->writeMutex);
    asio::error_code ignored;
    connection->socket.close(ignored);
    connection->closed = true;
  }
  // A broadcast may still hold the connection; it finds it closed. The socket object itself is
  // released before the task is counted out, while the server's I/O context is sure to exist.
  connection.reset();
  endTask();
}

bool Server::handshake(Connection& connection, const Message& message) {
  HandshakeStep step = connection.handshake.take(message);
  if (step.state == HandshakeState::Proven) {
    std::lock_guard lock(connectionsMutex_);
    std::size_t proven = 0;
    // This connection is not marked yet, so only the others count: with a limit of 64, it is
    // admitted beside 63 proven ones and refused beside 64.
    for (const auto& [moniker, other] : connections_) proven += other->authenticated.load() ? 1 : 0;
    if (proven >= options_.maxConnections) {
      step = {HandshakeState::Failed, Message{ChannelOutput, OpCodeAuthenticateResponse, Json{{"accepted", false}}},
              "too many connections"};
    }
  }
  bool wrote = true;
  if (step.reply) {
    auto frame = NewMessageFrame(*step.reply);
    // Marked and answered under the write lock: the acceptance is the first frame the client gets
    // after its proof, and every event broadcast after it reaches the client.
    std::lock_guard lock(connection.writeMutex);
    if (step.state == HandshakeState::Proven) connection.authenticated.store(true);
    if (frame && !connection.closed) {
      SocketWriter writer(connection.socket);
      wrote = WriteMessageFrame(writer, *frame).has_value();
    }
  }
  // Checked only after the reply has been written, so a refused client still hears of the refusal
  // before its connection ends.
  if (step.state == HandshakeState::Failed) {
    log().Warn("connection did not prove the link secret", logging::kv("moniker", connection.moniker),
               logging::kv("reason", step.reason), logging::kv("opCode", message.OpCode));
    return false;
  }
  if (step.state == HandshakeState::Proven) log().Debug("link secret proved", logging::kv("moniker", connection.moniker));
  return wrote;
}

// Only a failed write is returned as an error, which ends the connection. A missing handler, no
// answer, or an answer that cannot be framed leaves it open.
Result<void> Server::handleMessage(Connection& connection, const Message& message) {
  if (requestHandler_ == nullptr) return {};
  auto answer = requestHandler_->OnRequestMessage(message);
  if (!answer) return {};
  auto frame = NewMessageFrame(*answer);
  if (!frame) {
    log().Error("failed to create new message frame", logging::kv("moniker", connection.moniker),
                logging::kv("err", frame.error()));
    return {};
  }
  if (auto wrote = connection.write(*frame); !wrote) {
    log().Error("failed to write message frame", logging::kv("moniker", connection.moniker),
                logging::kv("err", wrote.error()));
    return wrote;
  }
  return {};
}

// The frame is built once for all. Targets are copied under the lock but written to after its
// release, so a slow client does not block accepting or removing connections. A failed write is
// logged and the rest still get the message.
void Server::Send(const Message& message) {
  auto frame = NewMessageFrame(message);
  if (!frame) {
    log().Error("failed to create new message frame", logging::kv("err", frame.error()));
    return;
  }
  std::vector<std::shared_ptr<Connection>> targets;
  {
    std::lock_guard lock(connectionsMutex_);
    for (const auto& [moniker, connection] : connections_) {
      if (connection->authenticated.load()) targets.push_back(connection);
    }
  }
  for (const auto& connection : targets) {
    if (auto wrote = connection->write(*frame); !wrote) {
      log().Error("failed to write message frame", logging::kv("moniker", connection->moniker),
                  logging::kv("err", wrote.error()));
    }
  }
}

}  // namespace quorvel::securebrowser
