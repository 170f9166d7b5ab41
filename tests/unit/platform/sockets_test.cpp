// The socket calls of the platform layer on loopback connections, the same cases for every back
// end: waits bounded by a deadline, a connection or a blocked accept ended from another thread, a
// listening port no other socket may share, and which unproven connection a server drops.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/sockets.hpp"

namespace quorvel::platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A port listened on exclusively, and connections made to it.
struct Listener {
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor{io};

  Listener() { EXPECT_TRUE(bindExclusively(acceptor, {asio::ip::address_v4::loopback(), 0})); }
  asio::ip::tcp::endpoint endpoint() const { return acceptor.local_endpoint(); }
};

struct Connection {
  explicit Connection(asio::io_context& io) : client(io), socket(io) {}
  asio::ip::tcp::socket client;
  asio::ip::tcp::socket socket;  // the server's end
  Hearing hearing;
};

std::unique_ptr<Connection> connect(Listener& listener) {
  auto c = std::make_unique<Connection>(listener.io);
  c->client.connect(listener.endpoint());
  listener.acceptor.accept(c->socket);
  return c;
}

// Whether shutting a socket down ends a read already blocked on it. Winsock (as run under Wine)
// leaves such a read waiting until the peer closes in answer to the shutdown.
#ifdef _WIN32
constexpr bool kShutdownEndsABlockedRead = false;
#else
constexpr bool kShutdownEndsABlockedRead = true;
#endif

// Runs `blocking` on a thread of its own, calls `wake`, and tells whether the thread came back
// within `within`; if it did not, `unblock` frees it so that the test ends.
template <typename Blocking, typename Wake, typename Unblock>
bool wakes(Blocking blocking, Wake wake, Unblock unblock, std::chrono::milliseconds within = 5s) {
  std::promise<void> started;
  auto startedFuture = started.get_future();
  auto done = std::async(std::launch::async, [&] {
    started.set_value();
    blocking();
  });
  startedFuture.wait();
  std::this_thread::sleep_for(100ms);  // into the blocking call
  wake();
  const bool woke = done.wait_for(within) == std::future_status::ready;
  if (!woke) unblock();
  done.wait();
  return woke;
}

TEST(Sockets, WaitsEndAtTheDeadlineOrWhenTheSocketIsReady) {
  Listener listener;
  auto c = connect(listener);

  auto quiet = waitForSocket(c->socket, false, Clock::now() + 100ms);
  ASSERT_FALSE(quiet);
  EXPECT_EQ(quiet.error().message, "timed out");
  EXPECT_TRUE(waitForSocket(c->socket, true, Clock::now() + 5s)) << "a fresh connection can be written";

  asio::write(c->client, asio::buffer(std::string("x")));
  EXPECT_TRUE(waitForSocket(c->socket, false, Clock::now() + 5s)) << "bytes wait to be read";

  auto closed = connect(listener);
  closed->client.close();
  EXPECT_TRUE(waitForSocket(closed->socket, false, Clock::now() + 5s)) << "a closed connection counts as readable";
}

TEST(Sockets, ShuttingDownWakesABlockedReadAndEndsTheStreamForThePeer) {
  Listener listener;
  auto c = connect(listener);
  char buffer[16], byte;
  asio::error_code readError, peerError;
  const bool woke = wakes([&] { c->socket.read_some(asio::buffer(buffer), readError); },
                          [&] {
                            shutdownSocket(c->socket);
                            c->client.read_some(asio::buffer(&byte, 1), peerError);
                          },
                          [&] { c->client.close(); }, kShutdownEndsABlockedRead ? 5s : 0s);
  EXPECT_EQ(peerError, asio::error::eof) << "the peer sees the end of the stream";
  if (kShutdownEndsABlockedRead) {
    EXPECT_TRUE(woke) << "the blocked read did not end";
  }
  EXPECT_TRUE(readError) << "the read ends without bytes";
}

TEST(Sockets, ShuttingDownReadingWakesABlockedReadWhileWritesStillGoOut) {
  Listener listener;
  auto c = connect(listener);
  char buffer[16];
  std::string got(10, '\0');
  asio::error_code readError, writeError, peerError;
  const bool woke = wakes([&] { c->socket.read_some(asio::buffer(buffer), readError); },
                          [&] {
                            shutdownReading(c->socket);
                            asio::write(c->socket, asio::buffer(std::string("still here")), writeError);
                            asio::read(c->client, asio::buffer(got), peerError);
                          },
                          [&] { c->client.close(); }, kShutdownEndsABlockedRead ? 5s : 0s);
  EXPECT_FALSE(writeError) << writeError.message();
  EXPECT_EQ(got, "still here");
  if (kShutdownEndsABlockedRead) {
    EXPECT_TRUE(woke) << "the blocked read did not end";
  }
  EXPECT_TRUE(readError) << "the read ends without bytes";
}

TEST(Sockets, WakingTheAcceptorEndsABlockedAccept) {
  Listener listener;
  asio::ip::tcp::socket accepted(listener.io);
  asio::error_code acceptError;
  EXPECT_TRUE(wakes([&] { listener.acceptor.accept(accepted, acceptError); }, [&] { wakeAcceptor(listener.acceptor); },
                    [&] {
                      asio::ip::tcp::socket unblock(listener.io);
                      unblock.connect(listener.endpoint());
                    }));
}

TEST(Sockets, NoOtherSocketBindsAPortListenedOnExclusively) {
  Listener listener;
  asio::io_context io;

  asio::ip::tcp::acceptor second(io);
  EXPECT_FALSE(bindExclusively(second, listener.endpoint()));

  // A socket that asks to share addresses is refused as well.
  asio::ip::tcp::acceptor sharing(io);
  sharing.open(asio::ip::tcp::v4());
  sharing.set_option(asio::socket_base::reuse_address(true));
  asio::error_code ec;
  sharing.bind(listener.endpoint(), ec);
  EXPECT_TRUE(ec) << "a second socket bound the listening port";
}

// The index of the connection `connectionToDrop` picks.
std::ptrdiff_t dropped(std::vector<std::unique_ptr<Connection>>& connections, Clock::duration grace) {
  return connectionToDrop(connections.begin(), connections.end(), grace) - connections.begin();
}

// Lets the steady clock move on, so that the moments of hearing are told apart.
void tick() { std::this_thread::sleep_for(5ms); }

TEST(Sockets, AFloodDropsTheOldestSilentConnectionUnlessTheQuietestIsPastItsGrace) {
  Listener listener;
  std::vector<std::unique_ptr<Connection>> connections;

  // None has spoken: the oldest goes.
  for (int i = 0; i < 3; ++i) {
    connections.push_back(connect(listener));
    tick();
  }
  EXPECT_EQ(dropped(connections, 1h), 0);

  // The first has spoken: the oldest that has not goes.
  connections[0]->hearing.heard();
  tick();
  EXPECT_EQ(dropped(connections, 1h), 1);

  // Bytes that wait unread count as spoken.
  asio::write(connections[1]->client, asio::buffer(std::string("GET")));
  ASSERT_TRUE(waitForSocket(connections[1]->socket, false, Clock::now() + 5s));
  EXPECT_EQ(dropped(connections, 1h), 2);
  EXPECT_TRUE(connections[1]->hearing.spoken());

  // Every one has spoken: the one heard from least recently goes.
  connections[2]->hearing.heard();
  tick();
  connections[0]->hearing.heard();
  EXPECT_EQ(dropped(connections, 1h), 1);

  // A silent newcomer goes before those whose exchange is under way, until the quietest of them
  // has been silent for the grace.
  connections.push_back(connect(listener));
  EXPECT_EQ(dropped(connections, 1h), 3);
  std::this_thread::sleep_for(60ms);
  EXPECT_EQ(dropped(connections, 50ms), 1);
}

}  // namespace
}  // namespace quorvel::platform
