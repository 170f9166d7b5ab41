// The parts both fronts share: argument decoding of a call, event payloads, the call threads and
// the event hub of browser mode.
#include <thread>

#include <gtest/gtest.h>

#include "app/operations.hpp"
#include "shell/call_bridge.hpp"
#include "shell/event_hub.hpp"
#include "support/temp_home.hpp"

namespace quorvel::shell {
namespace {
using namespace std::chrono_literals;

// The rows run in order against one App, so order matters: the first GetBill fails because no bill
// exists yet, and CreateBill then answers BillId 0.
TEST(CallBridge, AnswersResultsAndClearErrorsForBadCalls) {
  testing::TempHome home;
  App app;
  struct Case {
    const char* name;
    const char* args;
    const char* expected;  // result JSON, or the error text after "error: "
  };
  // Must outlive the table, which keeps only the pointer from c_str(). The brackets balance, so
  // the text is refused for its depth, not its syntax.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const Case cases[] = {
      {"GetBill", R"([{"BillId":0}])", "error: bill not found"},
      {"CreateBill", R"([{"voucherType":"CJA-20"}])", R"({"BillId":0})"},
      {"GetBills", "[]", nullptr},
      {"GetCJACodes", R"(["Service","extra"])", "error: operation GetCJACodes takes 1 argument, not 2"},
      {"GetBill", R"(["seven"])", "error: invalid argument request of operation GetBill"},
      {"GetBill", R"({"BillId":0})", "error: invalid arguments of operation GetBill: not a list of values"},
      {"GetBill", "[{", "error: invalid arguments of operation GetBill:"},
      {"NoSuchOperation", "[]", "error: unknown operation NoSuchOperation"},
      {"GetBill", deep.c_str(),
       "error: invalid arguments of operation GetBill: nested too deeply"},
      {"", "[]", "error: unknown operation "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.args);
    auto result = callWithJsonArguments(app, c.name, c.args);
    // A null expectation checks success alone and leaves the result text open.
    if (c.expected == nullptr) {
      EXPECT_TRUE(result);
    } else if (std::string_view(c.expected).starts_with("error: ")) {
      ASSERT_FALSE(result);
      // substr(7) drops the "error: " marker. Only the start of the message is compared, so the
      // row for "[{" accepts whatever detail follows its final colon.
      EXPECT_TRUE(result.error().message.starts_with(std::string_view(c.expected).substr(7))) << result.error().message;
    } else {
      ASSERT_TRUE(result) << result.error().message;
      EXPECT_EQ(*result, c.expected);
    }
  }
}

TEST(CallBridge, EventPayloadsBecomeCompactJsonOrAreRefused) {
  EXPECT_EQ(eventPayloadJson(std::nullopt).value(), "null");
  EXPECT_EQ(eventPayloadJson(std::string("{ \"a\" : [1, 2] }")).value(), R"({"a":[1,2]})");
  // A payload is placed in a page script as it is: it must be exactly one JSON value.
  for (const char* bad : {"", "1; alert(1)", "{\"a\":1} //", "</script>"}) {
    // "1; alert(1)" starts with a valid value, so a parser that stopped after the 1 would let
    // script through; the whole text has to be consumed.
    EXPECT_FALSE(eventPayloadJson(std::string(bad))) << bad;
  }
  EXPECT_FALSE(eventPayloadJson(std::string(100000, '[') + std::string(100000, ']')));
}

TEST(CallBridge, NestingDepthIsCountedOutsideStrings) {
  EXPECT_TRUE(jsonDepthWithin("[[1]]", 2));
  EXPECT_FALSE(jsonDepthWithin("[[[1]]]", 2));
  // Only the array and the object count here, giving depth 2. The escaped quote must not end its
  // string, or the four braces after it would be counted.
  EXPECT_TRUE(jsonDepthWithin(R"(["[[[[", {"a": "\"{{{{"}])", 2));
  // Depth falls back to 0 after each closing bracket, so siblings never add up.
  EXPECT_TRUE(jsonDepthWithin("[][][][]", 1));
}

TEST(CallThreads, WaitAllReturnsOnceEveryCallHasEnded) {
  CallThreads calls;
  // Eight threads increment this through a reference, so it has to be atomic, and waitAll must
  // return before it goes out of scope.
  std::atomic<int> done = 0;
  for (int i = 0; i < 8; ++i) {
    calls.start([&] {
      std::this_thread::sleep_for(20ms);
      ++done;
    });
  }
  calls.waitAll();
  EXPECT_EQ(done, 8);
  EXPECT_EQ(calls.running(), 0u);
}

// Gives an empty list both for no value and for no events, so a test that must tell these apart
// has to look at the optional itself.
std::vector<std::string> names(const std::optional<std::vector<HubEvent>>& events) {
  std::vector<std::string> out;
  if (events) {
    for (const auto& e : *events) out.push_back(e.name);
  }
  return out;
}

TEST(EventHub, HoldsEventsUntilAStreamConnectsThenDeliversInOrder) {
  EventHub hub;
  hub.publish({"a", "1"});
  hub.publish({"b", "null"});
  hub.publish({"request", "{\"id\":1}"});
  // A greeting already among the held events is not sent twice.
  auto stream = hub.connect({{"request", "{\"id\":1}"}, {"greeting", "{}"}});
  hub.publish({"c", "3"});
  EXPECT_EQ(names(stream->next(0ms)), (std::vector<std::string>{"a", "b", "request", "greeting", "c"}));
  // The previous next() took everything queued, so nothing is delivered a second time.
  EXPECT_EQ(names(stream->next(10ms)), std::vector<std::string>{});
}

TEST(EventHub, EveryStreamGetsEveryEventAndUnsentOnesAreHeldAgain) {
  EventHub hub;
  auto first = hub.connect();
  auto second = hub.connect();
  hub.publish({"a", "1"});
  EXPECT_EQ(names(first->next(0ms)), std::vector<std::string>{"a"});
  EXPECT_EQ(names(second->next(0ms)), std::vector<std::string>{"a"});
  hub.publish({"b", "2"});
  hub.disconnect(first);  // another stream remains: nothing is held
  hub.disconnect(second);  // the last stream leaves with "b" unsent
  auto third = hub.connect();
  // Both earlier streams had already taken "a", so only "b" is held for the newcomer.
  EXPECT_EQ(names(third->next(0ms)), std::vector<std::string>{"b"});
}

TEST(EventHub, StopWakesAWaitingStream) {
  EventHub hub;
  auto stream = hub.connect();
  std::thread stopper([&] {
    std::this_thread::sleep_for(20ms);
    hub.stop();
  });
  auto started = std::chrono::steady_clock::now();
  // Having no value is what marks the stop.
  EXPECT_FALSE(stream->next(10s));
  // The bound is half the 10s wait, so a stream that merely timed out would fail here.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  stopper.join();
}

TEST(EventHub, MessagesAreOneServerSentEventEach) {
  EXPECT_EQ(serverSentEvent({"serviceAdded", "3"}), "data: {\"name\":\"serviceAdded\",\"payload\":3}\n\n");
  // A raw newline in the name would split the data line and break the event, so it must arrive
  // escaped as \n.
  EXPECT_EQ(serverSentEvent({"a\nb", "null"}), "data: {\"name\":\"a\\nb\",\"payload\":null}\n\n");
}

}  // namespace
}  // namespace quorvel::shell
