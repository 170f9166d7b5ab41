// The parts both fronts share: argument decoding of a call, event payloads, the event hub of
// browser mode, the built-in files, and the interface's list of operations.
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "app/operations.hpp"
#include "shell/call_bridge.hpp"
#include "shell/embedded_files.hpp"
#include "shell/event_hub.hpp"
#include "support/temp_home.hpp"

namespace quorvel::shell {
namespace {
using namespace std::chrono_literals;

TEST(CallBridge, AnswersResultsAndClearErrorsForBadCalls) {
  testing::TempHome home;
  App app;
  struct Case {
    const char* name;
    const char* args;
    const char* expected;  // result JSON, or the error text after "error: "
  };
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
    if (c.expected == nullptr) {
      EXPECT_TRUE(result);
    } else if (std::string_view(c.expected).starts_with("error: ")) {
      ASSERT_FALSE(result);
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
    EXPECT_FALSE(eventPayloadJson(std::string(bad))) << bad;
  }
  EXPECT_FALSE(eventPayloadJson(std::string(100000, '[') + std::string(100000, ']')));
}

TEST(CallBridge, NestingDepthIsCountedOutsideStrings) {
  EXPECT_TRUE(jsonDepthWithin("[[1]]", 2));
  EXPECT_FALSE(jsonDepthWithin("[[[1]]]", 2));
  EXPECT_TRUE(jsonDepthWithin(R"(["[[[[", {"a": "\"{{{{"}])", 2));
  EXPECT_TRUE(jsonDepthWithin("[][][][]", 1));
}

TEST(CallThreads, WaitAllReturnsOnceEveryCallHasEnded) {
  CallThreads calls;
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
  EXPECT_FALSE(stream->next(10s));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  stopper.join();
}

TEST(EventHub, MessagesAreOneServerSentEventEach) {
  EXPECT_EQ(serverSentEvent({"serviceAdded", "3"}), "data: {\"name\":\"serviceAdded\",\"payload\":3}\n\n");
  EXPECT_EQ(serverSentEvent({"a\nb", "null"}), "data: {\"name\":\"a\\nb\",\"payload\":null}\n\n");
}

TEST(InterfaceFiles, IndexAndRouterAddressesGiveTheIndexPageOthersNothing) {
  const EmbeddedFile* index = findInterfaceFile("/index.html");
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(index->mimeType, "text/html; charset=utf-8");
  EXPECT_NE(index->bytes.find("<div id=\"app\">"), std::string_view::npos);
  for (const char* route : {"/", "/bills/3", "/bills/3/audit", "/settings"}) {
    EXPECT_EQ(findInterfaceFile(route), index) << route;
  }
  for (const char* missing : {"/assets/missing.js", "/favicon.ico", "index.html", "", "/../etc/passwd", "/bills/../x", "//x", "/a\\b"}) {
    EXPECT_EQ(findInterfaceFile(missing), nullptr) << missing;
  }
  // Every script the index page loads is built in, with a script type.
  std::string page(index->bytes);
  std::smatch match;
  ASSERT_TRUE(std::regex_search(page, match, std::regex(R"re(src="(/assets/[^"]+\.js)")re")));
  const EmbeddedFile* script = findInterfaceFile(match[1].str());
  ASSERT_NE(script, nullptr);
  EXPECT_EQ(script->mimeType, "text/javascript; charset=utf-8");
  EXPECT_GT(script->bytes.size(), 1000u);
}

// The interface's call layer lists every operation with its parameters and has one function per
// operation; both must follow the program's registry.
TEST(InterfaceCallLayer, MatchesTheOperationRegistry) {
  std::ifstream in(std::string(QUORVEL_SOURCE_DIR) + "/frontend/src/api/operations.ts");
  ASSERT_TRUE(in) << "frontend/src/api/operations.ts";
  std::stringstream text;
  text << in.rdbuf();
  std::string source = text.str();

  std::map<std::string, std::string> listed;
  std::regex entry(R"re(\n  (\w+): \[([^\]]*)\],)re");
  for (auto it = std::sregex_iterator(source.begin(), source.end(), entry); it != std::sregex_iterator(); ++it) {
    listed[(*it)[1].str()] = (*it)[2].str();
  }
  EXPECT_EQ(listed.size(), operations().size());
  for (const auto& op : operations()) {
    std::string params;
    for (auto p : op.parameters) params += (params.empty() ? "'" : ", '") + std::string(p) + "'";
    SCOPED_TRACE(std::string(op.name));
    ASSERT_TRUE(listed.contains(std::string(op.name)));
    EXPECT_EQ(listed[std::string(op.name)], params);
    EXPECT_NE(source.find("export const " + std::string(op.name) + " = "), std::string::npos);
    EXPECT_NE(source.find("('" + std::string(op.name) + "'"), std::string::npos);
  }
}

}  // namespace
}  // namespace quorvel::shell
