#include "service.hpp"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "binding.hpp"

// g++ 12 warns falsely about JSON values inside the aggregate case tables below.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace quorvel::securebrowser {
namespace {

using namespace quorvel::protocol;

// Records window operations; dispatched work waits until the test runs it, as on the window thread.
class FakeWebView final : public WebView {
 public:
  Result<void> Bind(const std::string& name, BindingCallback callback) override {
    if (failBind) return fail("bind refused");
    bindings[name] = std::move(callback);
    return {};
  }
  void Destroy() override { calls.push_back("Destroy"); }
  void Dispatch(std::function<void()> function) override { pending.push_back(std::move(function)); }
  void Eval(const std::string& js) override { calls.push_back("Eval " + js); }
  void Hide() override { calls.push_back("Hide"); }
  void Init(const std::string&) override { calls.push_back("Init"); }
  void Navigate(const std::string& url) override { calls.push_back("Navigate " + url); }
  void Run() override {}
  void SetHtml(const std::string&) override {}
  void SetSize(int, int, Hint) override {}
  void SetTitle(const std::string&) override {}
  void Show() override { calls.push_back("Show"); }
  void Terminate() override { calls.push_back("Terminate"); }
  void* Window() override { return nullptr; }

  void runPending() {
    auto work = std::move(pending);
    pending.clear();
    for (auto& f : work) f();
  }
  BindingAnswer callPage(const std::string& name, std::string_view request) { return bindings.at(name)(request); }

  bool failBind = false;
  std::map<std::string, BindingCallback> bindings;
  std::vector<std::function<void()>> pending;
  std::vector<std::string> calls;
};

class RecordingSender final : public SecureBrowserServiceMessageSender {
 public:
  void Send(const Message& message) override { sent.push_back(message); }
  std::vector<Message> sent;
};

class ServiceTest : public ::testing::Test {
 protected:
  ServiceTest() : service(wv) { service.SetSender(&sender); }
  FakeWebView wv;
  RecordingSender sender;
  SecureBrowserService service;
};

TEST_F(ServiceTest, RequestsBecomeWindowWorkAndAnswers) {
  struct Case {
    Message request;
    std::optional<Message> answer;
    std::vector<std::string> calls;
  };
  const std::vector<Case> cases = {
      {{1, OpCodeShowRequest, Json::object()}, Message{2, OpCodeShowResponse, Json::object()}, {"Show"}},
      {{1, OpCodeHideRequest, Json::object()}, Message{2, OpCodeHideResponse, Json::object()}, {"Hide"}},
      {{1, OpCodeNavigateRequest, Json{{"url", "https://court.test/Logon.aspx"}}},
       std::nullopt,
       {"Navigate https://court.test/Logon.aspx"}},
      {{1, OpCodeNavigateRequest, Json::object()}, std::nullopt, {"Navigate "}},
      {{1, OpCodeNavigateRequest, Json{{"url", 42}}}, std::nullopt, {"Navigate "}},
      {{1, OpCodeEvaluateRequest, Json{{"javascript", "quorvel_getProfiles()"}}},
       std::nullopt,
       {"Eval quorvel_getProfiles()"}},
      {{1, OpCodeStatusRequest, Json()}, std::nullopt, {"Eval quorvel_getStatus()"}},
      {{1, OpCodeShutdownRequest, Json::object()},
       Message{2, OpCodeShutdownResponse, Json::object()},
       {"Terminate"}},
      {{1, 99, Json::object()}, std::nullopt, {}},
      {{1, OpCodeShowResponse, Json::object()}, std::nullopt, {}},
  };
  for (const auto& c : cases) {
    wv.calls.clear();
    auto answer = service.OnRequestMessage(c.request);
    EXPECT_EQ(answer, c.answer) << "op code " << c.request.OpCode;
    // The answer leaves before the window has changed.
    EXPECT_TRUE(wv.calls.empty());
    wv.runPending();
    EXPECT_EQ(wv.calls, c.calls) << "op code " << c.request.OpCode;
  }
  EXPECT_TRUE(sender.sent.empty());
}

TEST_F(ServiceTest, PageEventsBecomeNavigateResponsesOrJavascriptEvents) {
  auto loaded = wv.callPage(kOnEventFunction,
                            R"([{"eventType":"onPageLoaded","arguments":{"location":"https://c/x","readyState":"complete"}}])");
  EXPECT_EQ(loaded, (BindingAnswer{0, "null"}));
  auto alert = wv.callPage(kOnEventFunction, R"([{"eventType":"onAlert","arguments":{"message":"Saved"}}])");
  EXPECT_EQ(alert.status, 0);
  ASSERT_EQ(sender.sent.size(), 2u);
  EXPECT_EQ(sender.sent[0],
            (Message{2, OpCodeNavigateResponse, Json{{"location", "https://c/x"}, {"readyState", "complete"}}}));
  EXPECT_EQ(sender.sent[1], (Message{2, OpCodeJavascriptEvent,
                                     Json{{"eventType", "onAlert"}, {"eventArguments", {{"message", "Saved"}}}}}));
}

TEST_F(ServiceTest, WindowCloseIsASystemEventAndOtherWindowEventsAreIgnored) {
  EXPECT_EQ(wv.callPage(kOnWindowEventFunction, R"(["minimize"])").status, 0);
  EXPECT_TRUE(sender.sent.empty());
  EXPECT_EQ(wv.callPage(kOnWindowEventFunction, R"(["close"])").status, 0);
  ASSERT_EQ(sender.sent.size(), 1u);
  EXPECT_EQ(sender.sent[0], (Message{2, OpCodeSystemEvent,
                                     Json{{"eventType", "onWindowClose"}, {"eventArguments", Json::object()}}}));
}

TEST_F(ServiceTest, BadPageCallsAreRejectedAndSendNothing) {
  struct Case {
    const char* function;
    const char* request;
    std::string rejection;
  };
  const std::vector<Case> cases = {
      {kOnEventFunction, "[]", "function arguments mismatch"},
      {kOnEventFunction, R"([{"eventType":"onAlert"},{}])", "function arguments mismatch"},
      {kOnEventFunction, R"([{"eventType":7}])", "json: cannot read number into CJAEvent.eventType (string expected)"},
      {kOnWindowEventFunction, "[42]", "json: cannot read number as string"},
  };
  for (const auto& c : cases) {
    auto answer = wv.callPage(c.function, c.request);
    EXPECT_EQ(answer, (BindingAnswer{-1, Json(c.rejection).dump()})) << c.request;
  }
  EXPECT_EQ(wv.callPage(kOnEventFunction, "not json").status, -1);
  EXPECT_TRUE(sender.sent.empty());
}

TEST(ServiceSetupTest, WithoutSenderEventsAreDroppedAndFailedBindingsDoNotStopIt) {
  FakeWebView wv;
  wv.failBind = true;
  SecureBrowserService service(wv);
  EXPECT_TRUE(wv.bindings.empty());
  service.onEvent(CJAEvent{"onAlert", Json::object()});  // no sender: nothing happens
  EXPECT_EQ(service.OnRequestMessage({1, OpCodeShowRequest, Json::object()})->OpCode, OpCodeShowResponse);
}

TEST(BindingTest, ResultsBecomeResolvedValuesOrRejections) {
  auto twice = MakeBinding(std::function<double(double)>([](double x) { return 2 * x; }));
  EXPECT_EQ(twice("[21]"), (BindingAnswer{0, "42.0"}));
  auto checked = MakeBinding(std::function<Result<std::string>(std::string)>([](std::string s) -> Result<std::string> {
    if (s.empty()) return fail("empty text");
    return s + "!";
  }));
  EXPECT_EQ(checked(R"(["hi"])"), (BindingAnswer{0, R"("hi!")"}));
  EXPECT_EQ(checked(R"([""])"), (BindingAnswer{-1, R"("empty text")"}));
  auto errorOnly = MakeBinding(std::function<Result<void>()>([]() -> Result<void> { return fail("no \"luck\""); }));
  EXPECT_EQ(errorOnly("[]"), (BindingAnswer{-1, R"("no \"luck\"")"}));
  auto object = MakeBinding(std::function<Json(Json, bool)>([](Json j, bool b) { return Json{{"j", j}, {"b", b}}; }));
  EXPECT_EQ(object(R"([[1],true])"), (BindingAnswer{0, R"({"b":true,"j":[1]})"}));
  EXPECT_EQ(object(R"([[1],"yes"])").status, -1);
  EXPECT_EQ(object(R"({"a":1})"), (BindingAnswer{-1, R"("json: cannot read object as array")"}));
}

}  // namespace
}  // namespace quorvel::securebrowser
