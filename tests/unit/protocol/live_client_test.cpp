#include "securebrowser/live_client.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <vector>

#include "support/link_peer.hpp"

namespace quorvel::securebrowser {
namespace {

using namespace quorvel::protocol;
using quorvel::testing::LinkListener;
using quorvel::testing::LinkPeer;

constexpr const char* kSecret = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

class RecordingEvents final : public ClientEvents {
 public:
  void OnClientClose(const Error& error) override { record("close", error.message); }
  void OnClientError(const Error& error) override { record("error", error.message); }
  void OnClientErrorMessageReceived(const Message&) override { record("errorMessage", ""); }
  void OnClientMessageReceived(const Message& message) override {
    record("message", fmt::format("{}", message.OpCode));
    if (onMessage) onMessage();
  }

  // Waits until `count` calls have come.
  std::vector<std::pair<std::string, std::string>> waitFor(std::size_t count) {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, std::chrono::seconds(10), [&] { return calls.size() >= count; });
    return calls;
  }
  std::vector<std::pair<std::string, std::string>> snapshot() {
    std::lock_guard lock(mutex);
    return calls;
  }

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

// A stand-in secure browser on a free port: accepts one connection and answers the secret.
class FakeBrowser {
 public:
  // Accepts and checks the secret in the background; `connect` then runs the client against it.
  Result<std::unique_ptr<LiveClient>> connect(ClientEvents* events, bool accept = true,
                                              const LiveClientOptions& options = {}) {
    auto accepted = std::async(std::launch::async, [&] {
      listener.accept(peer);
      auto hello = peer.receive();
      if (!hello) return false;
      received.push_back(*hello);
      if (!accept) return true;  // never answers
      return static_cast<bool>(peer.send(
          {ChannelOutput, OpCodeAuthenticateResponse,
           Json{{"accepted", hello->Arguments.value("secret", std::string()) == kSecret}}}));
    });
    auto client = NewLiveClient(listener.port(), kSecret, events, options);
    accepted.get();
    return client;
  }

  LinkListener listener;
  LinkPeer peer;
  std::vector<Message> received;
};

TEST(LiveClientTest, ProvesTheSecretFirstThenSendsRequestsAsFrames) {
  RecordingEvents events;
  FakeBrowser browser;
  auto client = browser.connect(&events);
  ASSERT_TRUE(client) << client.error().message;
  ASSERT_EQ(browser.received.size(), 1u);
  EXPECT_EQ(browser.received[0].OpCode, OpCodeAuthenticateRequest);
  EXPECT_EQ(browser.received[0].Arguments, (Json{{"secret", kSecret}}));

  (*client)->Navigate("/Logon.aspx");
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
  for (const auto& [opCode, arguments] : expected) {
    auto message = browser.peer.receive();
    ASSERT_TRUE(message);
    EXPECT_EQ(*message, (Message{ChannelInput, opCode, arguments}));
  }
  EXPECT_TRUE(events.snapshot().empty());
}

TEST(LiveClientTest, RefusedSecretFailsTheConnection) {
  RecordingEvents events;
  FakeBrowser browser;
  auto client = [&] {
    auto accepted = std::async(std::launch::async, [&] {
      browser.listener.accept(browser.peer);
      (void)browser.peer.receive();
      (void)browser.peer.send({ChannelOutput, OpCodeAuthenticateResponse, Json{{"accepted", false}}});
    });
    auto made = NewLiveClient(browser.listener.port(), "wrong", &events);
    accepted.get();
    return made;
  }();
  ASSERT_FALSE(client);
  EXPECT_EQ(client.error().message, "failed to authenticate with: the link secret was refused");
}

TEST(LiveClientTest, SilentServerFailsTheHandshakeInTime) {
  RecordingEvents events;
  FakeBrowser browser;
  auto client = browser.connect(&events, false, LiveClientOptions{5, std::chrono::milliseconds(1000),
                                                                  std::chrono::milliseconds(300)});
  ASSERT_FALSE(client);
  EXPECT_TRUE(client.error().message.starts_with("failed to authenticate with: "));
}

TEST(LiveClientTest, NothingListeningFailsAfterFiveAttemptsASecondApart) {
  std::uint16_t port;
  {
    LinkListener unused;
    port = unused.port();
  }
  auto started = std::chrono::steady_clock::now();
  auto client = NewLiveClient(port, kSecret, nullptr);
  auto elapsed = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(client);
  EXPECT_TRUE(client.error().message.starts_with("failed to create socket with: ")) << client.error().message;
  EXPECT_GE(elapsed, std::chrono::milliseconds(4900));
}

TEST(LiveClientTest, PumpReportsUndecodableFramesAndGoesOn) {
  RecordingEvents events;
  FakeBrowser browser;
  auto client = browser.connect(&events);
  ASSERT_TRUE(client);
  (*client)->Start();
  browser.peer.sendRaw(std::string("\x00\x08not json", 10));
  ASSERT_TRUE(browser.peer.send({ChannelOutput, OpCodeShowResponse, Json::object()}));
  auto calls = events.waitFor(2);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].first, "error");
  EXPECT_TRUE(calls[0].second.starts_with("failed to unmarshal message with: ")) << calls[0].second;
  EXPECT_EQ(calls[1], (std::pair<std::string, std::string>{"message", "2"}));

  // The peer closing normally ends the pump without a callback.
  browser.peer.socket.close();
  (*client)->Stop();
  EXPECT_EQ(events.snapshot().size(), 2u);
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
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].second, "failed to write request with: connection closed");
}

TEST(LiveClientTest, StopFromTheClientsOwnCallbackDoesNotDeadlock) {
  RecordingEvents events;
  FakeBrowser browser;
  auto client = browser.connect(&events);
  ASSERT_TRUE(client);
  std::promise<void> stopped;
  events.onMessage = [&] {
    (*client)->Stop();
    stopped.set_value();
  };
  (*client)->Start();
  ASSERT_TRUE(browser.peer.send({ChannelOutput, OpCodeShutdownResponse, Json::object()}));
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
  const std::string script(3000, 'j');
  for (int t = 0; t < kThreads; ++t) {
    senders.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) (*client)->Evaluate(script);
    });
  }
  for (int i = 0; i < kThreads * kEach; ++i) {
    auto message = browser.peer.receive();
    ASSERT_TRUE(message) << message.error().message;
    ASSERT_EQ(message->Arguments, (Json{{"javascript", script}}));
  }
  for (auto& s : senders) s.join();
}

}  // namespace
}  // namespace quorvel::securebrowser
