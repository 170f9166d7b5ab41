/*
 * Checks the main program's end of the link over real sockets: the handshake, the requests it
 * writes, the callbacks it makes and how it shuts down. In most tests FakeBrowser plays the other
 * end, answering the handshake on a second thread while NewLiveClient blocks, and its peer is then
 * used directly to read requests and send frames. One test puts the real server behind a relay
 * instead. After Start, messages reach RecordingEvents from the client's own thread, so its list
 * of calls is guarded by a mutex and tests wait for a number of calls before comparing them.
 */
#include "securebrowser/live_client.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <vector>

#include "server.hpp"
#include "support/link_peer.hpp"

namespace quorvel::securebrowser {
namespace {

using namespace quorvel::protocol;
using quorvel::testing::LinkListener;
using quorvel::testing::LinkPeer;
using quorvel::testing::LinkRelay;

// The client, the real server and the fake browser all take their secret from here; a handshake is
// expected to succeed only when both ends hold the same text.
constexpr const char* kSecret = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// Turns each callback into a pair of kind and text, in order of arrival. For a message the text is
// its opcode in decimal; its arguments are not kept.
class RecordingEvents final : public ClientEvents {
 public:
  void OnClientClose(const Error& error) override { record("close", error.message); }
  void OnClientError(const Error& error) override { record("error", error.message); }
  void OnClientErrorMessageReceived(const Message&) override { record("errorMessage", ""); }
  void OnClientMessageReceived(const Message& message) override {
    record("message", fmt::format("{}", message.OpCode));
    // Runs after record has released the mutex, so the hook may block, stop the client or read the
    // calls without locking itself out.
    if (onMessage) onMessage();
  }

  // Waits until `count` calls have come.
  std::vector<std::pair<std::string, std::string>> waitFor(std::size_t count) {
    std::unique_lock lock(mutex);
    // Calls that came before the wait count as well. After 10 seconds it gives up and returns what
    // there is, so a caller must check the size before indexing.
    changed.wait_for(lock, std::chrono::seconds(10), [&] { return calls.size() >= count; });
    return calls;
  }
  std::vector<std::pair<std::string, std::string>> snapshot() {
    // Does not wait: it fits only where the calls in question must already have been made, or
    // where none is expected.
    std::lock_guard lock(mutex);
    return calls;
  }

  // Read on the client's thread without the mutex, so set it before Start.
  std::function<void()> onMessage;

 private:
  void record(std::string kind, std::string text) {
    std::lock_guard lock(mutex);
    calls.emplace_back(std::move(kind), std::move(text));
    changed.notify_all();
  }
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<std::string, std::string>> calls;
};

// A stand-in secure browser on a free port: accepts one connection and runs the browser's side of
// the handshake, as the real one or as an impostor.
class FakeBrowser {
 public:
  // Impostor proves a different secret, Refusing proves the right one but turns down the client's
  // proof, and Silent accepts the connection and then leaves it open without a word.
  enum class Acts { Browser, Impostor, Refusing, Silent };

  Result<std::unique_ptr<LiveClient>> connect(ClientEvents* events, Acts acts = Acts::Browser,
                                              const LiveClientOptions& options = quick()) {
    // NewLiveClient returns only once the handshake is decided, so the answering side needs a
    // thread of its own; on one thread each would wait for the other.
    auto served = std::async(std::launch::async, [&] {
      listener.accept(peer);
      switch (acts) {
        case Acts::Browser: return peer.serveHandshake(kSecret);
        case Acts::Impostor: return peer.serveHandshake("a guess at the secret");
        case Acts::Refusing: return peer.serveHandshake(kSecret, false);
        case Acts::Silent: return false;
      }
      return false;
    });
    auto client = NewLiveClient(listener.port(), kSecret, events, options);
    // Waits for the serving thread, which uses this function's arguments by reference. From here
    // on the test may use peer without a race. The result is dropped because the client's own
    // result is what the tests judge.
    served.get();
    return client;
  }
  static LiveClientOptions quick() {
    LiveClientOptions options;
    // Leaves time for several attempts: a 300 ms handshake and a 50 ms pause make 350 ms, which
    // fits four times into 1500 ms. Tests that expect failure still end soon.
    options.connectTimeout = std::chrono::milliseconds(1500);
    options.attemptDelay = std::chrono::milliseconds(50);
    options.handshakeTimeout = std::chrono::milliseconds(300);
    return options;
  }

  // Public, so that a test can accept connections itself, inspect what the client sent and write
  // raw frames.
  LinkListener listener;
  LinkPeer peer;
};

TEST(LiveClientTest, ProvesTheSecretWithoutSendingItThenSendsRequestsAsFrames) {
  RecordingEvents events;
  FakeBrowser browser;
  auto client = browser.connect(&events);
  ASSERT_TRUE(client) << client.error().message;
  const auto& received = browser.peer.received;
  // The challenge with its nonce, then the proof. Each carries a single argument, so nothing else
  // is disclosed along with them.
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].OpCode, OpCodeAuthenticateRequest);
  EXPECT_TRUE(IsLinkNonce(TextArgument(received[0], "nonce"))) << received[0].Arguments.dump();
  EXPECT_EQ(received[0].Arguments.size(), 1u);
  EXPECT_EQ(received[1].Arguments.size(), 1u);
  for (const auto& message : received) EXPECT_EQ(message.Arguments.dump().find(kSecret), std::string::npos);

  (*client)->Navigate("/Logon.aspx");
  // This request is compared as raw text, which pins the order of the keys and the absence of
  // spaces; the later ones are compared after decoding.
  auto frame = ReadMessageFrame(browser.peer.reader);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->Data, R"({"channel":1,"opCode":5,"arguments":{"url":"/Logon.aspx"}})");
  (*client)->Show();
  (*client)->Hide();
  (*client)->Evaluate("quorvel_getProfiles()");
  (*client)->Status();
  (*client)->Shutdown();
  const std::vector<std::pair<std::uint64_t, Json>> expected = {
      {OpCodeShowRequest, Json::object()},
      {OpCodeHideRequest, Json::object()},
      {OpCodeEvaluateRequest, Json{{"javascript", "quorvel_getProfiles()"}}},
      {OpCodeStatusRequest, Json::object()},
      {OpCodeShutdownRequest, Json::object()}};
  // The messages are read back in the order of the calls above, so this checks their order as well
  // as their content.
  for (const auto& [opCode, arguments] : expected) {
    auto message = browser.peer.receive();
    ASSERT_TRUE(message);
    EXPECT_EQ(*message, (Message{ChannelInput, opCode, arguments}));
  }
  EXPECT_TRUE(events.snapshot().empty());
}

TEST(LiveClientTest, APeerThatCannotProveTheSecretIsToldNothing) {
  // An impostor's proof is checked before this side proves anything: it gets the challenge only.
  RecordingEvents events;
  FakeBrowser impostor;
  auto client = impostor.connect(&events, FakeBrowser::Acts::Impostor);
  ASSERT_FALSE(client);
  EXPECT_EQ(client.error().message, "the secure browser could not be verified");
  // One message means the challenge alone: the client's proof would have been the second.
  EXPECT_EQ(impostor.peer.received.size(), 1u);
  EXPECT_TRUE(impostor.peer.closedByPeer());

  // A browser that proves the secret but refuses this side's proof is no link either.
  FakeBrowser refusing;
  // Here both proofs are exchanged and the refusal comes last, yet the caller sees the same
  // message as for an impostor.
  client = refusing.connect(&events, FakeBrowser::Acts::Refusing);
  ASSERT_FALSE(client);
  EXPECT_EQ(client.error().message, "the secure browser could not be verified");
}

// Records every request that reaches the real server's handler.
class SeenRequests final : public RequestHandler {
 public:
  std::optional<Message> OnRequestMessage(const Message& message) override {
    // The server's side adds to the list while the test's thread counts, so both take the mutex.
    std::lock_guard lock(mutex);
    seen.push_back(message);
    return std::nullopt;
  }
  std::size_t count() {
    std::lock_guard lock(mutex);
    return seen.size();
  }

 private:
  std::mutex mutex;
  std::vector<Message> seen;
};

// A relay between the main program and the real secure browser forwards the handshake unchanged.
// The proofs cover the ends of the connection each side sees, which differ across the relay: the
// main program refuses the browser's proof, and a client that proved the secret anyway (one that
// skips the check) is refused by the browser. Nothing the relay sends afterwards is obeyed.
TEST(LiveClientTest, AHandshakeRelayedBetweenTwoConnectionsFailsOnBothSides) {
  enum class Client { MainProgram, SkipsTheBrowsersProof };
  for (Client kind : {Client::MainProgram, Client::SkipsTheBrowsersProof}) {
    SCOPED_TRACE(kind == Client::MainProgram ? "main program" : "client skipping the check");
    SeenRequests handler;
    // Port 0 lets the system pick a free port, which port() then tells to the relay.
    auto server = NewServer(0, kSecret, &handler, ServerOptions{std::chrono::milliseconds(300), 8, 64});
    ASSERT_TRUE(server) << server.error().message;
    (*server)->Start();
    LinkRelay relay;
    // The relay needs its own thread, because the handshake below blocks this one until messages
    // have crossed in both directions.
    auto relaying = std::async(std::launch::async, [&] { relay.run((*server)->port()); });

    if (kind == Client::MainProgram) {
      RecordingEvents events;
      auto client = NewLiveClient(relay.port(), kSecret, &events, FakeBrowser::quick());
      ASSERT_FALSE(client);
      EXPECT_EQ(client.error().message, "the secure browser could not be verified");
    } else {
      // Performs the handshake by hand: it takes the nonce from the browser's answer but ignores
      // the proof that came with it.
      LinkPeer lax;
      ASSERT_TRUE(lax.connect(relay.port()));
      auto nonce = NewLinkNonce();
      ASSERT_TRUE(nonce);
      ASSERT_TRUE(lax.send({ChannelInput, OpCodeAuthenticateRequest, Json{{"nonce", *nonce}}}));
      auto answer = lax.receive();
      ASSERT_TRUE(answer) << answer.error().message;
      // These are the ends of the connection to the relay. The server sees the ends of the relay's
      // other connection, so the proof below does not match there even though the secret and both
      // nonces are right.
      auto ends = clientEndpoints(lax.socket);
      ASSERT_TRUE(ends);
      const std::string proof = ClientProof(kSecret, *nonce, TextArgument(*answer, "nonce"), *ends);
      ASSERT_TRUE(lax.send({ChannelInput, OpCodeAuthenticateRequest, Json{{"proof", proof}}}));
      auto verdict = lax.receive();
      ASSERT_TRUE(verdict) << verdict.error().message;
      EXPECT_EQ(verdict->Arguments, (Json{{"accepted", false}}));
    }
    // The relay's thread must have finished before its record of messages is read.
    relaying.get();
    // The browser's challenge and proof crossed the relay; it never accepted anyone.
    ASSERT_FALSE(relay.fromServer.empty());
    EXPECT_TRUE(IsLinkNonce(TextArgument(relay.fromServer[0], "nonce")));
    // A message without "accepted" counts as false, so the challenge passes this check too.
    for (const auto& message : relay.fromServer) EXPECT_NE(message.Arguments.value("accepted", false), true);
    // The relay's own requests on its connection to the browser are not obeyed.
    (void)relay.toServer.send({ChannelInput, OpCodeEvaluateRequest, Json{{"javascript", "injected()"}}});
    // Whether the send above succeeded does not matter, since the browser may have closed already;
    // what counts is that the connection ends.
    EXPECT_TRUE(relay.toServer.closedByPeer());
    (*server)->Stop();
    // Covers the injected request as well as whatever crossed the relay during the handshake.
    EXPECT_EQ(handler.count(), 0u);
  }
}

TEST(LiveClientTest, AHandshakeCutShortIsTriedAgainOnANewConnection) {
  // The first connection is dropped unanswered (as the browser drops the oldest of many unproven
  // connections); the second one is served.
  RecordingEvents events;
  FakeBrowser browser;
  auto served = std::async(std::launch::async, [&] {
    {
      // Lives in a scope of its own so that its destructor drops the connection. Reading one
      // message first makes sure the handshake had begun by then.
      LinkPeer first;
      browser.listener.accept(first);
      (void)first.receive();
    }
    // The listener has stayed open, so the client's next attempt arrives here and gets a full
    // handshake.
    browser.listener.accept(browser.peer);
    return browser.peer.serveHandshake(kSecret);
  });
  auto client = NewLiveClient(browser.listener.port(), kSecret, &events, FakeBrowser::quick());
  EXPECT_TRUE(served.get());
  EXPECT_TRUE(client) << client.error().message;
}

TEST(LiveClientTest, GivesUpWhenThePeerNeverAnswersOrIsNoLongerStarting) {
  RecordingEvents events;
  FakeBrowser silent;
  auto client = silent.connect(&events, FakeBrowser::Acts::Silent);
  ASSERT_FALSE(client);
  EXPECT_EQ(client.error().message, "the secure browser could not be verified");

  std::uint16_t port;
  {
    // Opened just to learn a free port. It is closed again at the end of the scope, so the
    // attempts below find nobody listening.
    LinkListener unused;
    port = unused.port();
  }
  client = NewLiveClient(port, kSecret, nullptr, FakeBrowser::quick());
  ASSERT_FALSE(client);
  // The rest of the message depends on the system, so only its beginning is compared.
  EXPECT_TRUE(client.error().message.starts_with("failed to create socket with: ")) << client.error().message;

  // The program being waited for has ended: no further attempt is made.
  int asked = 0;
  auto options = FakeBrowser::quick();
  // Far longer than a test may take, so that the failing peerStarting, not the timeout, has to end
  // the attempts.
  options.connectTimeout = std::chrono::hours(1);
  options.peerStarting = [&]() -> Result<void> {
    // The first two calls let the client go on and the third ends it. The count must still be 3
    // afterwards, and the error must come through unchanged.
    if (++asked == 3) return fail("the program exited with status 1");
    return {};
  };
  client = NewLiveClient(port, kSecret, nullptr, options);
  ASSERT_FALSE(client);
  EXPECT_EQ(client.error().message, "the program exited with status 1");
  EXPECT_EQ(asked, 3);
}

TEST(LiveClientTest, PumpReportsUndecodableFramesAndGoesOn) {
  RecordingEvents events;
  FakeBrowser browser;
  auto client = browser.connect(&events);
  ASSERT_TRUE(client);
  (*client)->Start();
  // Two length bytes, high byte first, announce the eight characters of "not json". The explicit
  // size of 10 is needed because the text begins with a zero byte, which would otherwise end it.
  browser.peer.sendRaw(std::string("\x00\x08not json", 10));
  // Arguments nested two million levels deep: refused, without exhausting the stack.
  const std::string nested = R"({"channel":2,"opCode":14,"arguments":{"a":)" + std::string(1'000'000, '[') +
                             std::string(1'000'000, ']') + "}}";
  // A valid message after each bad frame shows that the pump is still in step with the stream.
  ASSERT_TRUE(browser.peer.send({ChannelOutput, OpCodeShowResponse, Json::object()}));
  // The long form of a frame: two 0xFF bytes, then the length in four bytes, high byte first. Here
  // it is 2,000,044, sent as 00 1E 84 AC; the fixed leading zero holds for lengths below 16 MiB.
  browser.peer.sendRaw(std::string("\xFF\xFF", 2) + std::string{0, static_cast<char>(nested.size() >> 16),
                                                                  static_cast<char>((nested.size() >> 8) & 0xFF),
                                                                  static_cast<char>(nested.size() & 0xFF)} +
                       nested);
  ASSERT_TRUE(browser.peer.send({ChannelOutput, OpCodeHideResponse, Json::object()}));
  auto calls = events.waitFor(4);
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].first, "error");
  EXPECT_TRUE(calls[0].second.starts_with("failed to unmarshal message with: ")) << calls[0].second;
  EXPECT_EQ(calls[1], (std::pair<std::string, std::string>{"message", "2"}));
  EXPECT_EQ(calls[2].first, "error");
  EXPECT_NE(calls[2].second.find("nested deeper than"), std::string::npos) << calls[2].second;
  EXPECT_EQ(calls[3], (std::pair<std::string, std::string>{"message", "4"}));

  // The peer closing normally ends the pump without a callback, and the link is known to be gone.
  EXPECT_TRUE((*client)->Connected());
  browser.peer.socket.close();
  // No callback announces a normal close, so the state is polled, for about 5 seconds at most.
  for (int i = 0; i < 500 && (*client)->Connected(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE((*client)->Connected());
  (*client)->Stop();
  // Counted after Stop, so a callback made while shutting down would show up here.
  EXPECT_EQ(events.snapshot().size(), 4u);
}

TEST(LiveClientTest, BrokenFrameFromThePeerClosesTheLink) {
  RecordingEvents events;
  FakeBrowser browser;
  auto client = browser.connect(&events);
  ASSERT_TRUE(client);
  (*client)->Start();
  browser.peer.sendRaw(std::string("\xFF\xFF\x7F\xFF\xFF\xFF", 6));  // announces 2 GiB
  auto calls = events.waitFor(1);
  ASSERT_EQ(calls.size(), 1u);
  // Checked without polling: the client must mark the link as gone before it reports the close, or
  // this would fail now and then.
  EXPECT_FALSE((*client)->Connected());
  EXPECT_EQ(calls[0].first, "close");
  EXPECT_TRUE(calls[0].second.starts_with("failed to read frame with: ")) << calls[0].second;
  (*client)->Stop();
}

TEST(LiveClientTest, StopDoesNotWaitForASilentPeer) {
  RecordingEvents events;
  FakeBrowser browser;
  auto client = browser.connect(&events);
  ASSERT_TRUE(client);
  (*client)->Start();
  (*client)->Stop();  // the peer never sends: this must still return
  EXPECT_TRUE(browser.peer.closedByPeer());
  // Requests after Stop fail and are reported.
  (*client)->Show();
  auto calls = events.snapshot();
  // The one call is the failed request, so Stop itself reported nothing. No wait is needed,
  // because the failure must be reported before Show returns.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].second, "failed to write request with: connection closed");
}

TEST(LiveClientTest, StopFromTheClientsOwnCallbackDoesNotDeadlock) {
  RecordingEvents events;
  FakeBrowser browser;
  auto client = browser.connect(&events);
  ASSERT_TRUE(client);
  std::promise<void> stopped;
  // Stop is called on the very thread that delivers messages, so it must not wait for that thread
  // to end.
  events.onMessage = [&] {
    (*client)->Stop();
    stopped.set_value();
  };
  (*client)->Start();
  ASSERT_TRUE(browser.peer.send({ChannelOutput, OpCodeShutdownResponse, Json::object()}));
  // A deadlock shows up as a timeout after 10 seconds, not as a test that hangs.
  ASSERT_EQ(stopped.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_TRUE(browser.peer.closedByPeer());
  client->reset();  // destroying the client right after is safe too
}

TEST(LiveClientTest, RequestsFromManyThreadsArriveAsWholeFrames) {
  RecordingEvents events;
  FakeBrowser browser;
  auto client = browser.connect(&events);
  ASSERT_TRUE(client);
  constexpr int kThreads = 4, kEach = 50;
  std::vector<std::thread> senders;
  // Long enough that frames written piecemeal by several threads could mix, which would break a
  // length or the script's text.
  const std::string script(3000, 'j');
  for (int t = 0; t < kThreads; ++t) {
    senders.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) (*client)->Evaluate(script);
    });
  }
  // Reads while the senders are still writing. Joining them first could hang: 200 scripts of 3000
  // characters are 600,000 bytes, which may be more than the socket buffers hold.
  for (int i = 0; i < kThreads * kEach; ++i) {
    auto message = browser.peer.receive();
    ASSERT_TRUE(message) << message.error().message;
    // All the requests are alike, so this proves that each frame arrives whole and says nothing
    // about the order between threads.
    ASSERT_EQ(message->Arguments, (Json{{"javascript", script}}));
  }
  for (auto& s : senders) s.join();
}

}  // namespace
}  // namespace quorvel::securebrowser
