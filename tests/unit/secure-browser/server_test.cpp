#include "server.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "support/link_peer.hpp"

namespace quorvel::securebrowser {
namespace {

using namespace quorvel::protocol;
using namespace std::chrono_literals;
using quorvel::testing::LinkPeer;

std::string framed(const std::string& data) {
  return std::string{static_cast<char>(data.size() >> 8), static_cast<char>(data.size() & 0xFF)} + data;
}

constexpr const char* kSecret = "5ecre7-5ecre7-5ecre7-5ecre7-5ecre7-5ecre7-5ecre7-5ecre7-5ecre7-00";

// Answers Show like the browser service does and records every request it is handed.
class RecordingHandler final : public RequestHandler {
 public:
  std::optional<Message> OnRequestMessage(const Message& message) override {
    std::lock_guard lock(mutex);
    requests.push_back(message);
    if (message.OpCode == OpCodeShowRequest) return Message{ChannelOutput, OpCodeShowResponse, Json::object()};
    return std::nullopt;
  }
  std::vector<Message> seen() {
    std::lock_guard lock(mutex);
    return requests;
  }

 private:
  std::mutex mutex;
  std::vector<Message> requests;
};

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = NewServer(0, kSecret, &handler, ServerOptions{300ms, 8, 64});
    ASSERT_TRUE(made) << made.error().message;
    server = std::move(*made);
    server->Start();
  }
  void TearDown() override {
    if (server) server->Stop();
  }

  std::unique_ptr<LinkPeer> provenClient() {
    auto peer = std::make_unique<LinkPeer>();
    EXPECT_TRUE(peer->connect(server->port()));
    EXPECT_TRUE(peer->authenticate(kSecret));
    return peer;
  }

  // A proven client still gets its Show answered.
  static void expectWorking(LinkPeer& peer) {
    ASSERT_TRUE(peer.send({ChannelInput, OpCodeShowRequest, Json::object()}));
    auto answer = peer.receive();
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ(*answer, (Message{ChannelOutput, OpCodeShowResponse, Json::object()}));
  }

  RecordingHandler handler;
  std::unique_ptr<Server> server;
};

TEST_F(ServerTest, AnswersGoToTheSenderAndEventsToEveryProvenClient) {
  auto a = provenClient();
  auto b = provenClient();
  expectWorking(*a);
  Message event{ChannelOutput, OpCodeJavascriptEvent,
                Json{{"eventType", "onAlert"}, {"eventArguments", {{"message", "Saved"}}}}};
  server->Send(event);
  // b's first message is the event: the Show answer went to a only.
  for (LinkPeer* peer : {a.get(), b.get()}) {
    auto got = peer->receive();
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(*got, event);
  }
}

// While events stream out, a client's first frame is still its answer, and events follow it.
TEST_F(ServerTest, ClientProvingTheSecretDuringBroadcastsGetsItsAnswerFirstThenEvents) {
  std::atomic<bool> streaming{true};
  std::thread broadcaster([&] {
    while (streaming.load()) server->Send({ChannelOutput, OpCodeSystemEvent, Json{{"eventType", "tick"}}});
  });
  for (int i = 0; i < 20; ++i) {
    LinkPeer peer;
    ASSERT_TRUE(peer.connect(server->port()));
    ASSERT_TRUE(peer.authenticate(kSecret)) << "round " << i;
    auto event = peer.receive();
    ASSERT_TRUE(event) << event.error().message;
    EXPECT_EQ(event->OpCode, OpCodeSystemEvent);
  }
  streaming.store(false);
  broadcaster.join();
}

TEST_F(ServerTest, ConnectionsThatDoNotProveTheSecretGetNothingAndAreClosed) {
  auto proven = provenClient();
  LinkPeer wrong, skipping, silent;
  ASSERT_TRUE(wrong.connect(server->port()));
  ASSERT_TRUE(skipping.connect(server->port()));
  ASSERT_TRUE(silent.connect(server->port()));

  // A client that does not know the secret tries a made-up proof: refused, then closed.
  auto nonce = NewLinkNonce();
  ASSERT_TRUE(nonce && wrong.send({ChannelInput, OpCodeAuthenticateRequest, Json{{"nonce", *nonce}}}));
  auto challenge = wrong.receive();
  ASSERT_TRUE(challenge);
  ASSERT_TRUE(wrong.send({ChannelInput, OpCodeAuthenticateRequest, Json{{"proof", std::string(64, '0')}}}));
  auto verdict = wrong.receive();
  ASSERT_TRUE(verdict);
  EXPECT_EQ(verdict->Arguments, (Json{{"accepted", false}}));
  EXPECT_TRUE(wrong.closedByPeer());
  ASSERT_TRUE(skipping.send({ChannelInput, OpCodeShutdownRequest, Json::object()}));
  EXPECT_TRUE(skipping.closedByPeer());

  server->Send({ChannelOutput, OpCodeNavigateResponse, Json{{"location", "x"}, {"readyState", "complete"}}});
  auto got = proven->receive();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->OpCode, OpCodeNavigateResponse);
  // The silent one gets no event and is closed once its time to prove the secret is over.
  EXPECT_TRUE(silent.closedByPeer());
  EXPECT_TRUE(handler.seen().empty());
  expectWorking(*proven);
}

TEST_F(ServerTest, BadInputClosesOnlyItsOwnConnection) {
  auto good = provenClient();
  const std::vector<std::string> badInputs = {
      std::string("\x00\x08not json", 10),                    // not JSON
      std::string("\x00\x00", 2),                             // size 0
      std::string("\x00\x05[1,2]", 7),                        // JSON but not an object
      framed(R"({"channel":-1,"opCode":1})"),                  // negative channel
      framed(R"({"channel":1,"opCode":1.5})"),                 // fractional op code
      std::string("\xFF\xFF\x7F\xFF\xFF\xFF", 6),             // announces more than any frame may hold
      std::string("\x00\x28only ten b", 12),                  // truncated, then closed below
      std::string("\x01", 1),                                 // half a size, then closed below
  };
  for (const auto& bytes : badInputs) {
    LinkPeer bad;
    ASSERT_TRUE(bad.connect(server->port()));
    ASSERT_TRUE(bad.authenticate(kSecret));
    bad.sendRaw(bytes);
    asio::error_code ignored;
    bad.socket.shutdown(asio::socket_base::shutdown_send, ignored);
    EXPECT_TRUE(bad.closedByPeer()) << "after " << bytes.size() << " bad bytes";
  }
  // Nested arrays are refused without exhausting the stack, after the handshake as before it;
  // before it, a frame over a few KiB is not even read.
  const std::string nested = std::string(300'000, '[') + std::string(300'000, ']');
  const std::string deepMessage = R"({"channel":1,"opCode":7,"arguments":{"a":)" + nested + "}}";
  const std::string longHeader{static_cast<char>(0xFF), static_cast<char>(0xFF), 0,
                               static_cast<char>(deepMessage.size() >> 16),
                               static_cast<char>((deepMessage.size() >> 8) & 0xFF),
                               static_cast<char>(deepMessage.size() & 0xFF)};
  {
    LinkPeer deep;
    ASSERT_TRUE(deep.connect(server->port()));
    ASSERT_TRUE(deep.authenticate(kSecret));
    deep.sendRaw(longHeader + deepMessage);
    EXPECT_TRUE(deep.closedByPeer());
  }
  const std::vector<std::string> beforeTheSecret = {
      "GET / HTTP/1.1\r\nHost: localhost\r\n\r\n",
      longHeader + deepMessage,
      framed(std::string(2000, '[') + std::string(2000, ']')),
      framed(R"({"channel":1,"opCode":15,"arguments":{"nonce":"too short"}})"),
  };
  for (const auto& bytes : beforeTheSecret) {
    LinkPeer garbage;
    ASSERT_TRUE(garbage.connect(server->port()));
    garbage.sendRaw(bytes);
    EXPECT_TRUE(garbage.closedByPeer()) << bytes.substr(0, 40);
  }
  expectWorking(*good);
  EXPECT_TRUE(handler.seen().size() == 1u) << "only the good client's Show reached the handler";
}

TEST(ServerBudgetTest, StrangersHoldingConnectionsNeverKeepTheRealClientOut) {
  RecordingHandler handler;
  // Strangers are not timed out during this test: only the budget for unproven connections helps.
  auto made = NewServer(0, kSecret, &handler, ServerOptions{std::chrono::minutes(5), 8, 64});
  ASSERT_TRUE(made);
  auto& server = **made;
  server.Start();
  std::vector<std::unique_ptr<LinkPeer>> strangers;
  for (int i = 0; i < 64; ++i) {
    strangers.push_back(std::make_unique<LinkPeer>());
    ASSERT_TRUE(strangers.back()->connect(server.port()));
  }
  LinkPeer real;
  ASSERT_TRUE(real.connect(server.port()));
  ASSERT_TRUE(real.authenticate(kSecret));
  ASSERT_TRUE(real.send({ChannelInput, OpCodeShowRequest, Json::object()}));
  auto answer = real.receive();
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(answer->OpCode, OpCodeShowResponse);
  // The oldest strangers were dropped to make room; at most the budget of them is left.
  for (int i = 0; i < 300 && server.connectionCount() > 9; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_LE(server.connectionCount(), 9u);
  EXPECT_TRUE(strangers.front()->closedByPeer());
  server.Stop();
}

// A client whose handshake is under way when a flood of connections that say nothing arrives: it
// keeps its place while it has been heard from within the grace, and the flood's connections are
// dropped in its stead; once it has been silent for longer than the grace (0 here, so at once) it
// is the one dropped.
TEST(ServerBudgetTest, AClientMidHandshakeOutlastsAFloodUnlessSilentPastTheGrace) {
  for (auto grace : {std::chrono::milliseconds(std::chrono::minutes(5)), 0ms}) {
    SCOPED_TRACE(grace.count());
    RecordingHandler handler;
    auto made = NewServer(0, kSecret, &handler, ServerOptions{std::chrono::minutes(5), 4, 64, grace});
    ASSERT_TRUE(made);
    auto& server = **made;
    server.Start();

    LinkPeer real;
    ASSERT_TRUE(real.connect(server.port()));
    auto ends = clientEndpoints(real.socket);
    ASSERT_TRUE(ends);
    ClientHandshake handshake(kSecret, *ends);
    auto hello = handshake.start();
    ASSERT_TRUE(hello && real.send(*hello));
    auto challenge = real.receive();  // the server has read the client's first frame
    ASSERT_TRUE(challenge) << challenge.error().message;

    std::vector<std::unique_ptr<LinkPeer>> flood;
    for (int i = 0; i < 40; ++i) {
      flood.push_back(std::make_unique<LinkPeer>());
      ASSERT_TRUE(flood.back()->connect(server.port()));
    }
    // The budget held: the flood's first connections are gone (the connection ends without a word).
    EXPECT_TRUE(flood.front()->closedByPeer());

    bool proven = false;
    for (auto answer = std::move(challenge); answer;) {
      auto step = handshake.take(*answer);
      if (step.state != HandshakeState::Waiting) {
        proven = step.state == HandshakeState::Proven;
        break;
      }
      if (!step.reply || !real.send(*step.reply)) break;
      answer = real.receive(5s);
    }
    if (grace > 0ms) {
      EXPECT_TRUE(proven) << "the client in its handshake was dropped for the flood";
      ASSERT_TRUE(real.send({ChannelInput, OpCodeShowRequest, Json::object()}));
      auto shown = real.receive();
      ASSERT_TRUE(shown) << shown.error().message;
      EXPECT_EQ(shown->OpCode, OpCodeShowResponse);
    } else {
      EXPECT_FALSE(proven) << "a client silent past the grace kept its place";
    }
    server.Stop();
  }
}

TEST_F(ServerTest, UnknownOpCodeIsIgnoredAndTheConnectionStaysOpen) {
  auto client = provenClient();
  ASSERT_TRUE(client->send({ChannelInput, 99, Json::object()}));
  // The next message is the Show answer: nothing answered op code 99.
  expectWorking(*client);
  ASSERT_EQ(handler.seen().size(), 2u);
  EXPECT_EQ(handler.seen()[0].OpCode, 99u);
}

TEST_F(ServerTest, ManyDroppedConnectionsLeaveTheServerServing) {
  auto client = provenClient();
  for (int i = 0; i < 100; ++i) {
    LinkPeer dropped;
    ASSERT_TRUE(dropped.connect(server->port()));
    if (i % 2 == 0) dropped.sendRaw(std::string("\x00", 1));
  }
  expectWorking(*client);
  for (int i = 0; i < 200 && server->connectionCount() > 1; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(server->connectionCount(), 1u);
}

TEST_F(ServerTest, BroadcastFromOneThreadAndAnswersFromAnotherNeverInterleave) {
  auto client = provenClient();
  Json values = Json::array();
  for (int i = 0; i < 2000; ++i) values.push_back({{"id", i}, {"caseNumber", fmt::format("1:25-cr-{:05}", i)}});
  Message big{ChannelOutput, OpCodeJavascriptEvent,
              Json{{"eventType", "onAppointments"}, {"eventArguments", {{"values", values}}}}};
  constexpr int kRounds = 20;
  std::thread broadcaster([&] {
    for (int i = 0; i < kRounds; ++i) server->Send(big);
  });
  std::thread requester([&] {
    for (int i = 0; i < kRounds; ++i) (void)client->send({ChannelInput, OpCodeShowRequest, Json::object()});
  });
  int events = 0, answers = 0;
  for (int i = 0; i < 2 * kRounds; ++i) {
    auto got = client->receive();
    ASSERT_TRUE(got) << got.error().message;
    if (got->OpCode == OpCodeJavascriptEvent) {
      ++events;
      EXPECT_EQ(*got, big);
    } else {
      ++answers;
      EXPECT_EQ(got->OpCode, OpCodeShowResponse);
    }
  }
  broadcaster.join();
  requester.join();
  EXPECT_EQ(events, kRounds);
  EXPECT_EQ(answers, kRounds);
}

TEST_F(ServerTest, StopEndsSilentConnectionsInsteadOfWaitingForThem) {
  auto proven = provenClient();
  LinkPeer unproven;
  ASSERT_TRUE(unproven.connect(server->port()));
  server->Stop();
  EXPECT_EQ(server->connectionCount(), 0u);
  EXPECT_TRUE(proven->closedByPeer());
  LinkPeer late;
  EXPECT_FALSE(late.connect(server->port()));
}

TEST(ServerListenTest, PortInUseFailsWithTheListenersError) {
  RecordingHandler handler;
  auto first = NewServer(0, kSecret, &handler);
  ASSERT_TRUE(first);
  auto second = NewServer((*first)->port(), kSecret, &handler);
  ASSERT_FALSE(second);
  EXPECT_TRUE(second.error().message.starts_with("failed to create listener with: ")) << second.error().message;
}

}  // namespace
}  // namespace quorvel::securebrowser
