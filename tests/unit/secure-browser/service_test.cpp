/*
 * Runs the secure browser's service against a fake window and a recording sender, so neither a
 * real window nor a link is needed. Requests go in through OnRequestMessage, which returns its
 * answer directly, while the window work waits in the fake's queue for runPending. Page traffic
 * goes in through the callbacks the service bound in its constructor, or through its navigation
 * filter, and what comes of it is read from the sender's list. Page calls also depend on the
 * window's current location, which the fixture sets to an allowed page. The closing tests cover
 * call keys, setup without a sender, and the JSON wrapper around bound functions.
 */
#include "service.hpp"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include <fmt/format.h>

#include "binding.hpp"
#include "common/settings.hpp"
#include "quorvel/build_config.hpp"
#include "support/temp_home.hpp"

// g++ 12 warns falsely about JSON values inside the aggregate case tables below.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace quorvel::securebrowser {
namespace {

using namespace quorvel::protocol;

// Records window operations; dispatched work waits until the test runs it, as on the window thread.
class FakeWebView final : public WebView {
 public:
  // A refused bind leaves the map untouched, so a later callPage for that name throws instead of
  // reaching a callback.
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
  std::string Location() override { return location; }
  void Navigate(const std::string& url) override { calls.push_back("Navigate " + url); }
  void Run() override {}
  void SetHtml(const std::string&) override {}
  void SetNavigationFilter(NavigationFilter f) override { filter = std::move(f); }
  void SetSize(int, int, Hint) override {}
  void SetTitle(const std::string&) override {}
  void Show() override { calls.push_back("Show"); }
  void Terminate() override { calls.push_back("Terminate"); }
  void* Window() override { return nullptr; }

  // The queue is moved out before it runs: work that dispatches more work then fills the emptied
  // queue for the next call and does not disturb this loop. The clear is needed because a
  // moved-from vector has no guaranteed content.
  void runPending() {
    auto work = std::move(pending);
    pending.clear();
    for (auto& f : work) f();
  }
  // Calls the bound function directly, past the dispatch queue, and throws std::out_of_range when
  // nothing is bound under the name.
  BindingAnswer callPage(const std::string& name, std::string_view request) { return bindings.at(name)(request); }

  bool failBind = false;
  std::string location;
  NavigationFilter filter;
  std::map<std::string, BindingCallback> bindings;
  std::vector<std::function<void()>> pending;
  std::vector<std::string> calls;
};

class RecordingSender final : public SecureBrowserServiceMessageSender {
 public:
  void Send(const Message& message) override { sent.push_back(message); }
  std::vector<Message> sent;
};

// Has the same form as a key from NewCallKey: 32 hexadecimal digits.
constexpr const char* kKey = "0123456789abcdef0123456789abcdef";

// A page of a built-in eVoucher host, which needs no settings to be allowed.
std::string evoucherPage(std::string_view path = "/CJA_pam_prod/Pages/Home.aspx") {
  return fmt::format("https://{}{}", build::evoucherHost1, path);
}

// A page event as the page script sends it: the event with the call key beside it.
std::string report(const Json& event, const char* key = kKey) {
  // Works on a copy, so the caller's event stays without a key and can be compared or sent again.
  // The result is an array of one element because a page call carries its list of arguments.
  Json keyed = event;
  keyed["key"] = key;
  return Json::array({keyed}).dump();
}

// The event expected when an address is turned down. Channel 2 carries what the service sends; the
// requests in these tests come in on channel 1.
Message refusal(const std::string& url, const std::string& reason) {
  return Message{2, OpCodeJavascriptEvent,
                 Json{{"eventType", "onNavigationRefused"}, {"eventArguments", {{"url", url}, {"reason", reason}}}}};
}

// The order of the members matters: the service is built from the window and holds a pointer to
// the sender, so both are declared before it and are destroyed after it. The temporary home comes
// first so that settings are looked up there from the start.
class ServiceTest : public ::testing::Test {
 protected:
  ServiceTest() : service(wv, kKey) {
    service.SetSender(&sender);
    wv.location = evoucherPage();
  }
  quorvel::testing::TempHome home;  // the court addresses come from this home's user settings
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
  // Navigate, evaluate and status have no direct answer; what they lead to comes later as a page
  // event. An unknown op code (99) and a response sent as a request give neither an answer nor
  // window work.
  const std::vector<Case> cases = {
      {{1, OpCodeShowRequest, Json::object()}, Message{2, OpCodeShowResponse, Json::object()}, {"Show"}},
      {{1, OpCodeHideRequest, Json::object()}, Message{2, OpCodeHideResponse, Json::object()}, {"Hide"}},
      {{1, OpCodeNavigateRequest, Json{{"url", evoucherPage("/Logon.aspx")}}},
       std::nullopt,
       {"Navigate " + evoucherPage("/Logon.aspx")}},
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
    // The window is shared by the cases, so the work of the one before must be forgotten first.
    wv.calls.clear();
    auto answer = service.OnRequestMessage(c.request);
    EXPECT_EQ(answer, c.answer) << "op code " << c.request.OpCode;
    // The answer leaves before the window has changed.
    EXPECT_TRUE(wv.calls.empty());
    wv.runPending();
    EXPECT_EQ(wv.calls, c.calls) << "op code " << c.request.OpCode;
  }
  // Answers travel as return values; sending them as well would deliver them twice.
  EXPECT_TRUE(sender.sent.empty());
}

TEST_F(ServiceTest, NavigationsOutsideTheAllowedSitesAreRefusedWithAnEvent) {
  const std::string court = "http://127.0.0.1:8123/CJA_pam_prod/CJAeVoucher";
  struct Case {
    Json url;
    std::string reason;
  };
  const Case cases[] = {
      {"file:///etc/hostname", "scheme not allowed"},
      {"javascript:alert(document.cookie)", "scheme not allowed"},
      {"https://evil.example/Logon.aspx", "host not allowed"},
      {court + "/Logon.aspx", "host not allowed"},  // no court chosen yet
      {Json(), "empty address"},
      {42, "empty address"},
  };
  for (const auto& c : cases) {
    sender.sent.clear();
    Json arguments = Json::object();
    // A null stands for a request without the url field, while 42 is sent as it is. Both count as
    // an empty address, and the event then reports an empty url.
    if (!c.url.is_null()) arguments["url"] = c.url;
    EXPECT_EQ(service.OnRequestMessage({1, OpCodeNavigateRequest, arguments}), std::nullopt);
    wv.runPending();
    // The calls are not cleared between cases, so a navigation let through by an earlier one would
    // still show here.
    EXPECT_EQ(wv.calls, std::vector<std::string>{}) << c.url;
    const std::string url = c.url.is_string() ? c.url.get<std::string>() : "";
    EXPECT_EQ(sender.sent, std::vector<Message>{refusal(url, c.reason)}) << c.url;
  }

  // The court the user chooses counts from the next request on.
  UserSettings settings;
  // The settings are written after the service was built, so a court read once at construction
  // would fail this test. The same address was refused as "host not allowed" in the table above.
  settings.DistrictCourt = Court{"district-court", "Stand-in", court};
  ASSERT_TRUE(WriteUserSettings(settings));
  sender.sent.clear();
  service.OnRequestMessage({1, OpCodeNavigateRequest, Json{{"url", court + "/Logon.aspx"}}});
  wv.runPending();
  EXPECT_EQ(wv.calls, std::vector<std::string>{"Navigate " + court + "/Logon.aspx"});
  EXPECT_TRUE(sender.sent.empty());
}

TEST_F(ServiceTest, PageLoadsAndFramesOutsideTheAllowedSitesAreStoppedWithAnEvent) {
  // Calling an empty std::function throws, so the test stops here if the constructor set no
  // filter.
  ASSERT_TRUE(wv.filter);
  for (const std::string& address : {evoucherPage(), std::string("about:blank"), std::string("about:srcdoc"),
                                    fmt::format("https://{}/openid_connect/authorize", build::signInHost)}) {
    EXPECT_TRUE(wv.filter(address)) << address;
  }
  EXPECT_TRUE(sender.sent.empty());

  struct Case {
    std::string address;
    std::string reason;
  };
  const Case cases[] = {
      {"http://localhost:8123/CJA_pam_prod/CJAeVoucher/Logon.aspx", "host not allowed"},
      {"https://ads.example/frame.html", "host not allowed"},
      {"data:text/html,<script>alert(1)</script>", "scheme not allowed"},
      {"about:config", "scheme not allowed"},
  };
  for (const auto& c : cases) {
    sender.sent.clear();
    // The filter has to answer at once, so its event is sent during the call and no runPending is
    // needed.
    EXPECT_FALSE(wv.filter(c.address)) << c.address;
    EXPECT_EQ(sender.sent, std::vector<Message>{refusal(c.address, c.reason)}) << c.address;
  }

  // A page cannot make the event longer than the link carries.
  sender.sent.clear();
  // The address has 10,020 characters, 20 for the site and 10,000 for the path; the event must
  // hold exactly its first kMaxReportedAddress characters.
  const std::string longAddress = "https://ads.example/" + std::string(10000, 'a');
  EXPECT_FALSE(wv.filter(longAddress));
  ASSERT_EQ(sender.sent.size(), 1u);
  EXPECT_EQ(sender.sent[0].Arguments["eventArguments"]["url"], longAddress.substr(0, kMaxReportedAddress));
}

TEST_F(ServiceTest, PageCallsCountOnlyWithTheCallKeyFromAnAllowedPage) {
  const Json added = {{"eventType", "onServiceAdded"}, {"arguments", {{"event", {{"command", "ADDNEWROW"}}}}}};
  struct Case {
    std::string request;
    std::string location;
  };
  // The second key differs from the right one in its last digit and the third is its first 16
  // digits, so neither a near match nor a prefix may pass. The number 7 as a key must be ignored
  // like a wrong text.
  const Case cases[] = {
      {Json::array({added}).dump(), evoucherPage()},                                   // no key
      {report(added, "0123456789abcdef0123456789abcdee"), evoucherPage()},            // another key
      {report(added, "0123456789abcdef"), evoucherPage()},                            // a part of it
      {report(added, ""), evoucherPage()},
      {Json::array({Json{{"eventType", "onAlert"}, {"key", 7}}}).dump(), evoucherPage()},
      {report(added), "about:blank"},  // the right key from pages the window may not show
      {report(added), "file:///etc/hostname"},
      {report(added), "https://evil.example/"},
      {report(added), ""},
  };
  for (const auto& c : cases) {
    wv.location = c.location;
    // An ignored call gets the same answer as an accepted one, status 0 and null, so only the
    // sender's list tells them apart.
    EXPECT_EQ(wv.callPage(kOnEventFunction, c.request), (BindingAnswer{0, "null"})) << c.request << " on " << c.location;
  }
  // Window events carry no key, so here the location alone decides. From an allowed page the same
  // call would send onWindowClose.
  wv.location = "https://evil.example/";
  EXPECT_EQ(wv.callPage(kOnWindowEventFunction, R"(["close"])").status, 0);
  EXPECT_TRUE(sender.sent.empty());

  wv.location = evoucherPage();
  EXPECT_EQ(wv.callPage(kOnEventFunction, report(added)), (BindingAnswer{0, "null"}));
  // The key is taken off before the event goes out, and "arguments" is passed on as
  // "eventArguments".
  EXPECT_EQ(sender.sent, (std::vector<Message>{{2, OpCodeJavascriptEvent,
                                                {{"eventType", "onServiceAdded"},
                                                 {"eventArguments", {{"event", {{"command", "ADDNEWROW"}}}}}}}}));
}

// onPageLoaded turns into a navigate response with the page's arguments as its own, without an
// event type around them. Other events, such as onAlert, stay wrapped as javascript events.
TEST_F(ServiceTest, PageEventsBecomeNavigateResponsesOrJavascriptEvents) {
  auto loaded = wv.callPage(
      kOnEventFunction, report({{"eventType", "onPageLoaded"}, {"arguments", {{"location", "https://c/x"}, {"readyState", "complete"}}}}));
  EXPECT_EQ(loaded, (BindingAnswer{0, "null"}));
  auto alert = wv.callPage(kOnEventFunction, report({{"eventType", "onAlert"}, {"arguments", {{"message", "Saved"}}}}));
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
    std::string request;
    std::string rejection;
  };
  // A page (or a frame of it) can pass data nested 300,000 levels deep; it is refused unread.
  const std::string deep = "[{\"eventType\":\"onAlert\",\"arguments\":{\"a\":" + std::string(300'000, '[') +
                           std::string(300'000, ']') + "}}]";
  // None of these calls has a key, yet they are rejected with a reason: the arguments are read
  // before the key is checked, and a failure there gives status -1.
  const std::vector<Case> cases = {
      {kOnEventFunction, "[]", "function arguments mismatch"},
      {kOnEventFunction, R"([{"eventType":"onAlert"},{}])", "function arguments mismatch"},
      {kOnEventFunction, R"([{"eventType":7}])", "json: cannot read number into CJAEvent.eventType (string expected)"},
      {kOnWindowEventFunction, "[42]", "json: cannot read number as string"},
      {kOnEventFunction, deep, "json: nested deeper than 256 levels"},
  };
  for (const auto& c : cases) {
    auto answer = wv.callPage(c.function, c.request);
    // The rejection is itself JSON, so the expected text is quoted by dump. The request is cut to
    // 60 characters because the deep one would print over 600,000.
    EXPECT_EQ(answer, (BindingAnswer{-1, Json(c.rejection).dump()})) << c.request.substr(0, 60);
  }
  EXPECT_EQ(wv.callPage(kOnEventFunction, "not json").status, -1);
  EXPECT_TRUE(sender.sent.empty());
}

TEST(ServiceSetupTest, CallKeysAreFreshHexadecimalTexts) {
  auto first = NewCallKey();
  auto second = NewCallKey();
  // Making a key can fail, and the lines below dereference both results.
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->size(), 32u);
  EXPECT_EQ(first->find_first_not_of("0123456789abcdefABCDEF"), std::string::npos) << *first;
  EXPECT_NE(*first, *second);
}

TEST(ServiceSetupTest, WithoutSenderEventsAreDroppedAndFailedBindingsDoNotStopIt) {
  FakeWebView wv;
  // Must be set before the service is built, since binding happens in its constructor.
  wv.failBind = true;
  SecureBrowserService service(wv, kKey);
  EXPECT_TRUE(wv.bindings.empty());
  // Called directly because no binding exists through which a page could reach it.
  service.onEvent(CJAEvent{"onAlert", Json::object()});  // no sender: nothing happens
  EXPECT_EQ(service.OnRequestMessage({1, OpCodeShowRequest, Json::object()})->OpCode, OpCodeShowResponse);
}

TEST(BindingTest, ResultsBecomeResolvedValuesOrRejections) {
  auto twice = MakeBinding(std::function<double(double)>([](double x) { return 2 * x; }));
  // The integer 21 is accepted for a double, and the result 42 is written as "42.0" because it
  // keeps its floating type.
  EXPECT_EQ(twice("[21]"), (BindingAnswer{0, "42.0"}));
  auto checked = MakeBinding(std::function<Result<std::string>(std::string)>([](std::string s) -> Result<std::string> {
    if (s.empty()) return fail("empty text");
    return s + "!";
  }));
  EXPECT_EQ(checked(R"(["hi"])"), (BindingAnswer{0, R"("hi!")"}));
  // An error in a Result becomes status -1 with its message as a JSON string, while a value
  // becomes status 0.
  EXPECT_EQ(checked(R"([""])"), (BindingAnswer{-1, R"("empty text")"}));
  auto errorOnly = MakeBinding(std::function<Result<void>()>([]() -> Result<void> { return fail("no \"luck\""); }));
  EXPECT_EQ(errorOnly("[]"), (BindingAnswer{-1, R"("no \"luck\"")"}));
  auto object = MakeBinding(std::function<Json(Json, bool)>([](Json j, bool b) { return Json{{"j", j}, {"b", b}}; }));
  // Object keys come out in alphabetical order, so "b" precedes "j" although the function names
  // "j" first.
  EXPECT_EQ(object(R"([[1],true])"), (BindingAnswer{0, R"({"b":true,"j":[1]})"}));
  EXPECT_EQ(object(R"([[1],"yes"])").status, -1);
  EXPECT_EQ(object(R"({"a":1})"), (BindingAnswer{-1, R"("json: cannot read object as array")"}));
}

}  // namespace
}  // namespace quorvel::securebrowser
