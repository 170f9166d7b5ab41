// The secure browser controller over a scripted link: what it makes of each message, its waits
// for the page's answers, and App's voucher entry driving it.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <set>
#include <future>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/app.hpp"
#include "bills/entry_rules.hpp"
#include "securebrowser/page_records.hpp"
#include "support/link_peer.hpp"
#include "support/temp_home.hpp"

namespace quorvel::securebrowser {
namespace {

using namespace std::chrono_literals;

// A link whose requests are recorded; `onEvaluate` may answer like a page by feeding messages to
// the controller on a thread of its own (as the real link's pump does).
class ScriptedLink final : public Client {
 public:
  std::mutex mutex;
  std::vector<std::string> requests;
  std::function<void(const std::string&)> onEvaluate;

  void Evaluate(const std::string& javascript) override {
    record("evaluate " + javascript);
    if (onEvaluate) onEvaluate(javascript);
  }
  void Hide() override { record("hide"); }
  void Navigate(const std::string& url) override { record("navigate " + url); }
  void Show() override { record("show"); }
  void Shutdown() override { record("shutdown"); }
  void Start() override {}
  void Status() override { record("status"); }
  void Stop() override { record("stop"); }

  std::vector<std::string> taken() {
    std::lock_guard lock(mutex);
    return requests;
  }

 private:
  void record(std::string request) {
    std::lock_guard lock(mutex);
    requests.push_back(std::move(request));
  }
};

protocol::Message pageEvent(const std::string& type, Json arguments = Json::object()) {
  return protocol::Message{protocol::ChannelOutput, protocol::OpCodeJavascriptEvent,
                           Json{{"eventType", type}, {"eventArguments", std::move(arguments)}}};
}
protocol::Message added(const std::string& type) { return pageEvent(type, {{"event", {{"command", "ADDNEWROW"}}}}); }

// The page's answer to a call that reads the lines of a voucher grid, holding `lines`; nothing
// for other calls.
std::optional<protocol::Message> linesAnswer(const std::string& call, const Json& lines = Json::array()) {
  if (call.starts_with("quorvel_getServiceSlips")) return pageEvent("onServiceSlips", {{"values", lines}});
  if (call.starts_with("quorvel_getExpenseSlips")) return pageEvent("onExpenseSlips", {{"values", lines}});
  return std::nullopt;
}

class Controller : public ::testing::Test {
 protected:
  Controller() {
    sb_ = SecureBrowser::WithClient(events_, link_, 2s);
  }

  // The events sent so far, without waiting.
  std::vector<SecureBrowserEvent> drain() {
    std::vector<SecureBrowserEvent> out;
    events_->close();
    while (auto e = events_->take()) out.push_back(std::move(*e));
    return out;
  }
  static std::vector<std::string> types(const std::vector<SecureBrowserEvent>& events) {
    std::vector<std::string> out;
    for (const auto& e : events) out.push_back(e.EventType);
    return out;
  }
  // Runs `wait` on another thread, feeds `messages` once it is waiting, and answers its result.
  bool awaitWhile(std::function<bool()> wait, std::vector<protocol::Message> messages) {
    auto result = std::async(std::launch::async, std::move(wait));
    std::this_thread::sleep_for(50ms);
    for (const auto& m : messages) sb_->OnClientMessageReceived(m);
    return result.get();
  }

  std::shared_ptr<EventQueue> events_ = std::make_shared<EventQueue>();
  std::shared_ptr<ScriptedLink> link_ = std::make_shared<ScriptedLink>();
  std::unique_ptr<SecureBrowser> sb_;
};

TEST_F(Controller, LoadReportsTrackLoginAndAskThePageForItsLists) {
  const std::string site = "https://ev.example.gov/cjaevoucher";
  sb_->OnClientMessageReceived({2, protocol::OpCodeNavigateResponse, {{"location", site + "/Logon.aspx"}, {"readyState", "loading"}}});
  sb_->OnClientMessageReceived({2, protocol::OpCodeNavigateResponse, {{"location", "https://secure.login.gov/x"}, {"readyState", "complete"}}});
  EXPECT_FALSE(sb_->IsLoggedIn());
  sb_->OnClientMessageReceived({2, protocol::OpCodeNavigateResponse, {{"location", site + "/Pages/Home.aspx"}, {"readyState", "complete"}}});
  EXPECT_TRUE(sb_->IsLoggedIn());
  sb_->OnClientMessageReceived({2, protocol::OpCodeNavigateResponse,
                                {{"location", site + "/pages/vouchering/APPOINTMENT.aspx?AppointmentID=4"}, {"readyState", "complete"}}});
  sb_->OnClientMessageReceived({2, protocol::OpCodeStatusResponse, Json::object()});
  sb_->OnClientMessageReceived({2, protocol::OpCodeShutdownResponse, Json::object()});
  EXPECT_EQ(link_->taken(), (std::vector<std::string>{"evaluate quorvel_getProfiles()",
                                                      "evaluate quorvel_getAppointments()",
                                                      "evaluate quorvel_getVouchers()"}));
  auto events = drain();
  EXPECT_EQ(types(events), (std::vector<std::string>{"navigate", "navigate", "ready", "navigate", "login", "ready",
                                                     "navigate", "ready", "status", "message"}))
      << "login is raised once, on the first logged-in page";
  EXPECT_EQ(events[5].EventValue, Json(site + "/Pages/Home.aspx")) << "ready carries the location as reported";
  EXPECT_EQ((*events[9].EventValue)["opCode"], 12);
}

TEST_F(Controller, PageEventsBecomeRecordsAndTheCloseButtonHidesFirst) {
  sb_->OnClientMessageReceived(pageEvent("onProfiles", {{"values", Json::array({Json{{"id", "p"}, {"name", "N"}, {"href", "/h"}}, 3})}}));
  sb_->OnClientMessageReceived(pageEvent("onVouchers", {{"values", "not a list"}}));
  sb_->OnClientMessageReceived(pageEvent("onStatus", {{"location", "x"}}));
  sb_->OnClientMessageReceived(pageEvent("onCloseButton"));
  sb_->OnClientMessageReceived(protocol::Message{2, protocol::OpCodeJavascriptEvent, Json()});
  EXPECT_EQ(link_->taken(), (std::vector<std::string>{"hide"}));
  auto events = drain();
  ASSERT_EQ(types(events), (std::vector<std::string>{"profiles", "vouchers", "javascript", "closed", "javascript"}));
  EXPECT_EQ(*events[0].EventValue, Json::parse(R"([{"Id":"p","Name":"N","Href":"/h"}])"));
  EXPECT_EQ(*events[1].EventValue, Json::array());
  EXPECT_EQ((*events[2].EventValue)["eventType"], "onStatus");
}

TEST_F(Controller, WaitsTakeOnlyTheAnswersTheyExpect) {
  // A confirmation that nothing expects is dropped rather than kept for a later line.
  sb_->OnClientMessageReceived(added("onServiceAdded"));
  sb_->Expect(PageStep::Service);
  sb_->OnClientMessageReceived(pageEvent("onServiceAdded", {{"event", {{"command", "STARTEDIT"}}}}));
  sb_->OnClientMessageReceived(added("onServiceAdded"));
  EXPECT_TRUE(sb_->AwaitServiceAdded()) << "an answer that came before the wait began is kept";

  EXPECT_FALSE(awaitWhile([&] { return sb_->AwaitPeriodSet(); }, {pageEvent("onAlert")}));
  // An alert while nothing waits changes nothing for the next wait.
  sb_->OnClientMessageReceived(pageEvent("onAlert"));
  EXPECT_TRUE(awaitWhile([&] { return sb_->AwaitVoucherSaved(); }, {pageEvent("onVoucherSaved")}));
}

TEST_F(Controller, AnAlertReleasesOnlyTheFirstExpectingWait) {
  sb_->Expect(PageStep::Service);
  sb_->Expect(PageStep::Expense);
  sb_->OnClientMessageReceived(pageEvent("onError"));
  sb_->OnClientMessageReceived(added("onExpenseAdded"));
  EXPECT_FALSE(sb_->AwaitServiceAdded());
  EXPECT_TRUE(sb_->AwaitExpenseAdded());
}

TEST_F(Controller, WaitsEndOnTheTimeLimitAndOnClose) {
  auto quick = SecureBrowser::WithClient(events_, std::make_shared<ScriptedLink>(), 100ms);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(quick->AwaitServiceAdded());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);

  auto waiting = std::async(std::launch::async, [&] { return sb_->AwaitVoucherSaved(); });
  std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(sb_->Close());
  EXPECT_FALSE(waiting.get());
  EXPECT_EQ(link_->taken(), (std::vector<std::string>{"shutdown", "stop"}));
  ASSERT_TRUE(sb_->Close()) << "a second close finds nothing to do";
}

TEST_F(Controller, ALateAnswerNeverTakesTheNextLinesPlace) {
  // The page answers the status at once, but the timed-out line's own answer (a confirmation, or
  // a refusal by alert and callback error) only 150 ms after Settle began; the next line then gets
  // no answer at all and must not borrow the late one.
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "refused" : "confirmed");
    auto link = std::make_shared<ScriptedLink>();
    auto slow = SecureBrowser::WithClient(std::make_shared<EventQueue>(), link, 400ms);
    std::vector<std::future<void>> replies;
    link->onEvaluate = [&](const std::string& call) {
      if (call == "quorvel_getStatus()") {
        replies.push_back(std::async(std::launch::async, [&] {
          std::this_thread::sleep_for(30ms);
          slow->OnClientMessageReceived(pageEvent("onStatus"));
        }));
      }
    };
    slow->Expect(PageStep::Service);
    EXPECT_FALSE(slow->AwaitServiceAdded());
    auto late = std::async(std::launch::async, [&] {
      std::this_thread::sleep_for(150ms);
      if (refused) {
        slow->OnClientMessageReceived(pageEvent("onAlert", {{"message", "no"}}));
        slow->OnClientMessageReceived(pageEvent("onServiceError"));
      } else {
        slow->OnClientMessageReceived(added("onServiceAdded"));
      }
    });
    slow->Settle();
    slow->Expect(PageStep::Service);
    const bool next = slow->AwaitServiceAdded();
    late.get();
    EXPECT_FALSE(next) << "the late answer was taken for the next line";
    // That line's own late answer is dropped too; the page is heard again from the answer after.
    slow->OnClientMessageReceived(added("onServiceAdded"));
    slow->Expect(PageStep::Service);
    slow->OnClientMessageReceived(added("onServiceAdded"));
    EXPECT_TRUE(slow->AwaitServiceAdded());
    for (auto& reply : replies) reply.get();
  }
}

// How the fake page refuses a line: "alert", "error" (the grid's callback error), "both" (an alert,
// then a callback error), "pageError" (an error in the page), or "close" (the secure browser goes
// away instead of answering); with the page's message, if any.
struct Refusal {
  Refusal(const char* how, std::string message = {}) : how(how), message(std::move(message)) {}
  std::string how, message;
};

// A page for the voucher entry: a single worker answers the calls in the order they were sent,
// each answer a few milliseconds after the one before (as a page's events trickle in), rejecting
// the lines listed as their Refusal says.
class FakePage {
 public:
  FakePage(SecureBrowser* sb, std::map<std::string, Refusal> rejects, Json serviceLines = Json::array(),
           Json expenseLines = Json::array())
      : sb_(sb),
        rejects_(std::move(rejects)),
        serviceLines_(std::move(serviceLines)),
        expenseLines_(std::move(expenseLines)),
        worker_([this] { run(); }) {}
  ~FakePage() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    worker_.join();
  }
  void call(const std::string& text) {
    {
      std::lock_guard lock(mutex_);
      calls_.push_back(text);
    }
    wake_.notify_all();
  }

 private:
  std::vector<protocol::Message> answersTo(const std::string& call) const {
    std::string how, message;
    for (const auto& [text, refusal] : rejects_) {
      if (call.find(text) != std::string::npos) how = refusal.how, message = refusal.message;
    }
    // Each line arrives with the hook of its grid in front of it.
    const bool service = call.find("quorvel_addService") != std::string::npos;
    if (service || call.find("quorvel_addExpense") != std::string::npos) {
      if (how.empty()) return {added(service ? "onServiceAdded" : "onExpenseAdded")};
      if (how == "close") {
        (void)sb_->Close();
        return {};
      }
      const Json said = message.empty() ? Json::object() : Json{{"message", message}};
      std::vector<protocol::Message> replies;
      if (how == "alert" || how == "both") replies.push_back(pageEvent("onAlert", said));
      if (how == "error" || how == "both") replies.push_back(pageEvent(service ? "onServiceError" : "onExpenseError", said));
      if (how == "pageError") replies.push_back(pageEvent("onError", said));
      return replies;
    }
    if (call.starts_with("quorvel_setPeriod")) return {pageEvent("onPeriodSet")};
    if (how == "unreadable") return {pageEvent("onError", {{"message", "The lines on the voucher could not be read"}})};
    if (auto lines = linesAnswer(call, call.find("Service") != std::string::npos ? serviceLines_ : expenseLines_)) {
      return {*lines};
    }
    // The save posts the form back and the site answers with the page again.
    if (call.starts_with("quorvel_saveVoucher")) {
      return {pageEvent("onVoucherSaved"),
              protocol::Message{2, protocol::OpCodeNavigateResponse, {{"location", "https://ev/x"}, {"readyState", "complete"}}}};
    }
    if (call.starts_with("quorvel_getStatus")) return {pageEvent("onStatus")};
    return {};
  }
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stop_ || !calls_.empty(); });
      if (calls_.empty()) return;
      const std::string call = calls_.front();
      calls_.pop_front();
      lock.unlock();
      for (const auto& reply : answersTo(call)) {
        std::this_thread::sleep_for(10ms);
        sb_->OnClientMessageReceived(reply);
      }
      lock.lock();
    }
  }

  SecureBrowser* sb_;
  std::map<std::string, Refusal> rejects_;
  Json serviceLines_, expenseLines_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::string> calls_;
  bool stop_ = false;
  std::thread worker_;
};

// A failed line's event as the interface gets it.
std::string failedEvent(const char* kind, std::size_t index, const std::string& message) {
  return fmt::format("{}Failed {}", kind, Json{{"index", index}, {"message", message}}.dump());
}
const std::string kNoReason = "eVoucher refused the line without giving a reason";

// The lines the upload read from the voucher's grids, passed on to the interface as they came.
bool isLinesEvent(const std::string& event) { return event.starts_with("services ") || event.starts_with("expenses "); }

class RecordingShell final : public ShellContext {
 public:
  std::mutex mutex;
  std::vector<std::string> events;
  void EmitEvent(std::string_view name, std::optional<std::string> payload) override {
    std::lock_guard lock(mutex);
    events.push_back(std::string(name) + (payload ? " " + *payload : ""));
  }
  Result<std::string> OpenFileDialog(const OpenFileDialogOptions&) override { return std::string(); }
  void Quit() override {}
};

// An App whose secure browser is a scripted link, and a shell that records what the App emits.
struct ScriptedApp {
  explicit ScriptedApp(std::chrono::milliseconds answerTimeout) {
    auto sb = SecureBrowser::WithClient(events, calls, answerTimeout);
    controller = sb.get();
    app = std::make_unique<App>(OverTheAirUpdate(), events, std::move(sb));
    app->startup(shell);
  }
  testing::TempHome home;
  std::shared_ptr<ScriptedLink> calls = std::make_shared<ScriptedLink>();
  std::shared_ptr<EventQueue> events = std::make_shared<EventQueue>();
  std::shared_ptr<RecordingShell> shell = std::make_shared<RecordingShell>();
  SecureBrowser* controller = nullptr;
  std::unique_ptr<App> app;
};

Slip line(int day, std::string code, float units, float rate) {
  Slip s;
  s.Date = TimePoint::withOffset(2024, 3, day, 0, 0, 0, 0, 0);
  s.CJACode = std::move(code);
  s.Units = units;
  s.Rate = rate;
  return s;
}

TEST(VoucherEntry, EveryLineIsReportedAndARejectedLineNeverFailsTheNext) {
  ScriptedApp rig(5s);
  auto& calls = rig.calls;
  auto& shell = rig.shell;
  App& app = *rig.app;
  // Made after the App, so its worker has stopped before the controller goes away.
  FakePage page(rig.controller, {{"'ServicesA'", {"both", "Date is outside the appointment."}},
                                 {"'ExpensesB'", {"alert", "No receipts attached."}},
                                 {"'ServicesC'", "error"}});
  calls->onEvaluate = [&](const std::string& call) { page.call(call); };

  Bill bill = newBill("CJA-20");
  bill.ServiceSlips = {line(1, "ServicesOk", 1, 164), line(2, "ServicesA", 1, 164), line(3, "ServicesOk", 2, 164),
                       line(4, "ServicesC", 1, 164), line(5, "ServicesOk", 1, 164)};
  bill.ExpenseSlips = {line(6, "ExpensesB", 1, 5), line(7, "ExpensesTravelMiles", 42.3f, 0.655f)};
  bill.SkippedSlips = {line(28, "", 0, 0)};
  ASSERT_TRUE(app.AddSlips(bill));
  // The page loaded again after the save (reported as "login" and "ready"); the upload's own events:
  // (The event pump may still be forwarding those while this reads.)
  std::vector<std::string> upload;
  {
    std::lock_guard lock(shell->mutex);
    std::copy_if(shell->events.begin(), shell->events.end(), std::back_inserter(upload),
                 [](const std::string& e) { return !e.starts_with("login") && !e.starts_with("ready") && !isLinesEvent(e); });
  }
  EXPECT_EQ(upload,
            (std::vector<std::string>{"serviceAdded 0", failedEvent("service", 1, "Date is outside the appointment."),
                                      "serviceAdded 2", failedEvent("service", 3, kNoReason), "serviceAdded 4",
                                      failedEvent("expense", 0, "No receipts attached."), "expenseAdded 1", "periodSet",
                                      "saving true", "voucherSaved"}));
  auto sent = calls->taken();
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(sent[0], "evaluate quorvel_instrumentCallback('service')");
  EXPECT_EQ(sent[1], "evaluate quorvel_instrumentCallback('expense')");
  EXPECT_NE(std::find(sent.begin(), sent.end(),
                      "evaluate quorvel_instrumentCallback('service');"
                      "quorvel_addService('CJA-20', '3/1/2024', 'ServicesOk', 1.0, 164.0, '')"),
            sent.end())
      << "each line hooks the grid of the page it is sent to";
  EXPECT_NE(std::find(sent.begin(), sent.end(), "evaluate quorvel_setPeriod('3/1/2024', '3/7/2024')"), sent.end())
      << "skipped slips do not count for the period";
  EXPECT_NE(std::find(sent.begin(), sent.end(),
                      "evaluate quorvel_instrumentCallback('expense');"
                      "quorvel_addExpense('3/7/2024', 'ExpensesTravelMiles', null, 42.3, '')"),
            sent.end());
}

// Slips the voucher already holds (an upload that stopped part way) are reported skipped and not
// entered again; a line is counted for one slip only, and lines of no slip are left alone.
TEST(VoucherEntry, SlipsAlreadyOnTheVoucherAreSkipped) {
  ScriptedApp rig(5s);
  auto& calls = rig.calls;
  const Json serviceLines = Json::array({
      Json{{"CJACode", "ServicesOk"}, {"Date", "03/01/2024"}, {"Description", ""}, {"Hours", "1.00"}, {"Rate", "164"}, {"Amount", "164"}},
      Json{{"CJACode", "ServicesOther"}, {"Date", "3/9/2024"}, {"Description", "not ours"}, {"Hours", "3"}, {"Rate", ""}, {"Amount", ""}},
  });
  const Json expenseLines = Json::array(
      {Json{{"CJACode", "ExpensesTravelMiles"}, {"Date", "3/7/2024"}, {"Description", ""}, {"Miles", "42.3"}, {"Rate", ""}, {"Amount", ""}}});
  FakePage page(rig.controller, {}, serviceLines, expenseLines);
  calls->onEvaluate = [&](const std::string& call) { page.call(call); };

  Bill bill = newBill("CJA-20");
  bill.ServiceSlips = {line(1, "ServicesOk", 1, 164), line(1, "ServicesOk", 1, 164), line(2, "ServicesOk", 1, 164)};
  bill.ExpenseSlips = {line(7, "ExpensesTravelMiles", 42.3f, 0.655f)};
  ASSERT_TRUE(rig.app->AddSlips(bill));
  std::vector<std::string> upload;
  {
    std::lock_guard lock(rig.shell->mutex);
    std::copy_if(rig.shell->events.begin(), rig.shell->events.end(), std::back_inserter(upload),
                 [](const std::string& e) { return !isLinesEvent(e) && (e.starts_with("service") || e.starts_with("expense")); });
  }
  EXPECT_EQ(upload, (std::vector<std::string>{"serviceSkipped 0", "serviceAdded 1", "serviceAdded 2", "expenseSkipped 0"}));
  std::size_t entered = 0;
  for (const auto& call : calls->taken()) entered += call.find("quorvel_add") != std::string::npos ? 1 : 0;
  EXPECT_EQ(entered, 2u);
}

// Without the lines already on the voucher any slip might be entered twice: nothing is.
TEST(VoucherEntry, AVoucherWhoseLinesCannotBeReadGetsNothing) {
  ScriptedApp rig(2s);
  auto& calls = rig.calls;
  FakePage page(rig.controller, {{"quorvel_getServiceSlips", "unreadable"}});
  calls->onEvaluate = [&](const std::string& call) { page.call(call); };
  Bill bill = newBill("CJA-20");
  bill.ServiceSlips = {line(1, "ServicesOk", 1, 164)};
  auto ended = rig.app->AddSlips(bill);
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().message, "the lines already on the voucher could not be read; nothing was entered");
  for (const auto& call : calls->taken()) {
    EXPECT_EQ(call.find("quorvel_add"), std::string::npos) << call;
    EXPECT_EQ(call.find("quorvel_saveVoucher"), std::string::npos) << call;
  }
}

// Each failed line tells the interface why, in the page's own words where it gave any, bounded
// and as plain text; once the secure browser has gone, the lines left say so.
TEST(VoucherEntry, AFailedLineTellsWhy) {
  ScriptedApp rig(5s);
  // Markup, line breaks, a character that turns the text around, bytes that are no UTF-8, and far
  // more than a message may hold.
  const std::string hostile = "<img src=x onerror=alert(1)>\n\t\u202e" + std::string(2000, 'a') + "\xff";
  FakePage page(rig.controller, {{"'ServicesWords'", {"error", "  Hours exceed\nthe daily limit. "}},
                                 {"'ServicesPageError'", {"pageError", "Uncaught TypeError: x is undefined"}},
                                 {"'ServicesSilent'", "alert"},
                                 {"'ServicesHostile'", {"error", hostile}},
                                 {"'ServicesGone'", "close"}});
  rig.calls->onEvaluate = [&](const std::string& call) { page.call(call); };
  Bill bill = newBill("CJA-20");
  bill.ServiceSlips = {line(1, "ServicesWords", 1, 164), line(2, "ServicesPageError", 1, 164), line(3, "ServicesSilent", 1, 164),
                       line(4, "ServicesHostile", 1, 164), line(5, "ServicesGone", 1, 164), line(6, "ServicesOk", 1, 164)};
  bill.ExpenseSlips = {line(7, "ExpensesPostage", 1, 5)};
  auto ended = rig.app->AddSlips(bill);
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().message, "the secure browser closed before the upload ended");

  std::vector<std::string> failed;
  {
    std::lock_guard lock(rig.shell->mutex);
    std::copy_if(rig.shell->events.begin(), rig.shell->events.end(), std::back_inserter(failed),
                 [](const std::string& e) { return e.starts_with("serviceFailed") || e.starts_with("expenseFailed"); });
  }
  ASSERT_EQ(failed.size(), 7u);
  const std::string gone = "the secure browser closed before this slip was entered";
  EXPECT_EQ(failed[0], failedEvent("service", 0, "Hours exceed the daily limit."));
  EXPECT_EQ(failed[1], failedEvent("service", 1, kNoReason)) << "an error in the page is no word of the site's";
  EXPECT_EQ(failed[2], failedEvent("service", 2, kNoReason));
  EXPECT_EQ(failed[4], failedEvent("service", 4, gone));
  EXPECT_EQ(failed[5], failedEvent("service", 5, gone));
  EXPECT_EQ(failed[6], failedEvent("expense", 0, gone));

  const Json hostileEvent = Json::parse(failed[3].substr(failed[3].find(' ') + 1));
  EXPECT_EQ(hostileEvent["index"], 3);
  const std::string message = hostileEvent["message"].get<std::string>();
  std::size_t characters = 0;
  for (unsigned char c : message) characters += (c & 0xC0) != 0x80 ? 1 : 0;
  EXPECT_EQ(characters, kMaxPageMessage) << message;
  EXPECT_TRUE(message.starts_with("<img src=x onerror=alert(1)> aaaa")) << message;
  EXPECT_TRUE(message.ends_with("a\u2026")) << message;
  EXPECT_EQ(message.find('\n'), std::string::npos);
  EXPECT_EQ(message.find("\u202e"), std::string::npos);
}

// A bill eVoucher would take changed, or one with nothing to enter, is refused before the secure
// browser is looked for: none is started, and nothing is sent to one that runs.
TEST(VoucherEntry, ABillEVoucherCannotTakeIsNeverEntered) {
  Bill empty = newBill("CJA-20");
  Bill quarterHours = newBill("CJA-20");
  quarterHours.ServiceSlips = {line(1, "ServicesOk", 1, 164), line(2, "ServicesOk", 2.25f, 164)};
  const auto refusal = entryRefusal(quarterHours);
  ASSERT_TRUE(refusal);
  EXPECT_NE(refusal->find("hours"), std::string::npos) << *refusal;
  const std::pair<const Bill*, std::string> cases[] = {{&empty, "the bill has no slips to enter"}, {&quarterHours, *refusal}};

  ScriptedApp rig(1s);
  std::atomic<int> starts = 0;
  std::promise<void> firstStart;
  App starting(OverTheAirUpdate(), std::make_shared<EventQueue>(), SecureBrowserStarter{[&](const std::atomic<bool>&) {
                 if (++starts == 1) firstStart.set_value();
                 return Result<std::shared_ptr<SecureBrowser>>(fail("no secure browser here"));
               }});
  // The application's own start, when it is made, comes first.
  firstStart.get_future().wait();
  App without(OverTheAirUpdate(), nullptr, nullptr);
  for (const auto& [bill, expected] : cases) {
    for (App* app : {&without, &starting, rig.app.get()}) {
      auto ended = app->AddSlips(*bill);
      ASSERT_FALSE(ended);
      EXPECT_EQ(ended.error().message, expected);
    }
  }
  starting.shutdown();
  EXPECT_EQ(starts, 1) << "an upload started the secure browser";
  EXPECT_TRUE(rig.calls->taken().empty());
}

TEST(VoucherEntry, WithoutAControllerOrWhileAnotherUploadRuns) {
  testing::TempHome home;
  App without(OverTheAirUpdate(), nullptr, nullptr);
  Bill bill = newBill("CJA-20");
  bill.ServiceSlips = {line(1, "ServicesOk", 1, 164)};
  EXPECT_EQ(without.AddSlips(bill).error().message, "secure Browser is not initialized");
  EXPECT_EQ(without.SecureBrowserShow().error().message, "secure Browser is not initialized");
  EXPECT_FALSE(without.SecureBrowserIsLoggedIn());
  without.SecureBrowserReset();

  // A page that answers nothing but the reading of its lines: the first upload waits (bounded) for
  // each step, the second is refused meanwhile.
  auto events = std::make_shared<EventQueue>();
  auto link = std::make_shared<ScriptedLink>();
  auto sb = SecureBrowser::WithClient(events, link, 300ms);
  SecureBrowser* controller = sb.get();
  std::vector<std::future<void>> replies;
  // The first upload has begun once it asks the page for anything.
  std::promise<void> began;
  std::once_flag beganOnce;
  link->onEvaluate = [&](const std::string& call) {
    std::call_once(beganOnce, [&] { began.set_value(); });
    if (auto lines = linesAnswer(call)) {
      replies.push_back(std::async(std::launch::async, [controller, reply = *lines] { controller->OnClientMessageReceived(reply); }));
    }
  };
  App app(OverTheAirUpdate(), events, std::move(sb));
  auto first = std::async(std::launch::async, [&] { return app.AddSlips(bill); });
  ASSERT_EQ(began.get_future().wait_for(10s), std::future_status::ready) << "the first upload never began";
  auto second = app.AddSlips(bill);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message, "an upload is already in progress");
  auto ended = first.get();
  ASSERT_FALSE(ended) << "an upload whose save was never confirmed passed for done";
  EXPECT_EQ(ended.error().message, "the voucher draft could not be saved");
  for (auto& reply : replies) reply.get();
  // The next upload may start once the first has ended; this time the page answers every call.
  FakePage page(controller, {});
  link->onEvaluate = [&](const std::string& call) { page.call(call); };
  EXPECT_TRUE(app.AddSlips(bill)) << "the next upload was refused";
}

TEST(VoucherEntry, ALineThatRunsOutOfTimeIsReportedBeforeItsLateAnswerIsAwaited) {
  // The page never answers the line. Its failure must be told when the line's limit is reached,
  // before the driver goes on to wait (up to another limit) for the late answer: when the driver
  // asks the page for its status to settle, the failure has already been reported.
  ScriptedApp rig(200ms);
  auto& calls = rig.calls;
  auto& shell = rig.shell;
  App& app = *rig.app;
  SecureBrowser* controller = rig.controller;
  std::vector<std::string> reportedWhenSettling;
  std::vector<std::future<void>> replies;
  calls->onEvaluate = [&](const std::string& call) {
    if (auto lines = linesAnswer(call)) {
      replies.push_back(std::async(std::launch::async, [controller, reply = *lines] { controller->OnClientMessageReceived(reply); }));
      return;
    }
    if (call != "quorvel_getStatus()") return;
    if (reportedWhenSettling.empty()) {
      std::lock_guard lock(shell->mutex);
      std::copy_if(shell->events.begin(), shell->events.end(), std::back_inserter(reportedWhenSettling),
                   [](const std::string& e) { return !isLinesEvent(e); });
      reportedWhenSettling.push_back("(settling)");
    }
    replies.push_back(std::async(std::launch::async, [controller] { controller->OnClientMessageReceived(pageEvent("onStatus")); }));
  };
  Bill bill = newBill("CJA-20");
  bill.ServiceSlips = {line(1, "ServicesOk", 1, 164)};
  (void)app.AddSlips(bill);
  for (auto& reply : replies) reply.get();
  EXPECT_EQ(reportedWhenSettling,
            (std::vector<std::string>{failedEvent("service", 0, "eVoucher did not answer in time"), "(settling)"}));
}

TEST(VoucherEntry, PagesAreOpenedOnlyOnTheCourtsAndTheEVoucherHosts) {
  ScriptedApp rig(1s);
  auto& calls = rig.calls;
  App& app = *rig.app;
  SecureBrowser* controller = rig.controller;

  // No court chosen yet: a clear error instead of an address without a host.
  auto login = app.SecureBrowserLogin("district-court");
  ASSERT_FALSE(login);
  EXPECT_EQ(login.error().message, "no eVoucher address is set for the court");

  controller->addresses().SetDistrictBaseUrl(*sites::parseUrl("https://ev.example.gov/cjaevoucher"));
  ASSERT_TRUE(app.SecureBrowserSelectVoucher("district-court", "CJA-20", "9", "  "));
  // A link without a host is completed with the default eVoucher host.
  ASSERT_TRUE(app.SecureBrowserSelectVoucher("district-court", "CJA-20", "9", "/cjaevoucher/Pages/Vouchering/CJA20Detail.aspx?DocumentID=5"));
  // Addresses read out of pages that lead elsewhere are refused, and nothing is sent.
  for (const std::string link : {"https://other.example/x?DocumentID=6", "http://ev.example.gov/cjaevoucher/Pages/Home.aspx",
                                 "https://evadweb.ev.uscourts.gov:8443/x"}) {
    auto voucher = app.SecureBrowserSelectVoucher("district-court", "CJA-20", "9", link);
    ASSERT_FALSE(voucher) << link;
    EXPECT_TRUE(voucher.error().message.starts_with("the secure browser may not open ")) << voucher.error().message;
  }
  for (const std::string href : {"https://other.example/Pages/Home.aspx?selected=1", "javascript:alert(1)",
                                 "file:///etc/hostname", "/Pages/Home.aspx?selected=1"}) {
    EXPECT_FALSE(app.SecureBrowserSelectProfile(href)) << href;
  }
  ASSERT_TRUE(app.SecureBrowserSelectProfile("https://ev.example.gov/cjaevoucher/Pages/Home.aspx?selected=4"));
  EXPECT_EQ(calls->taken(),
            (std::vector<std::string>{
                "navigate https://ev.example.gov/cjaevoucher/Pages/Vouchering/CJA20Detail.aspx?AppointmentID=9",
                "navigate https://evadweb.ev.uscourts.gov/cjaevoucher/Pages/Vouchering/CJA20Detail.aspx?DocumentID=5",
                "navigate https://ev.example.gov/cjaevoucher/Pages/Home.aspx?selected=4"}));
}

// Starting the program: a stand-in program written as a shell script takes the secure browser's place.
class SecureBrowserStart : public ::testing::Test {
 protected:
  std::filesystem::path script(const std::string& name, const std::string& body) {
    const auto path = home.root() / name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
  }
  static std::string read(const std::filesystem::path& path) {
    std::stringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
  }
  SecureBrowserOptions options(std::filesystem::path program, std::uint16_t port) {
    SecureBrowserOptions o;
    o.program = std::move(program);
    o.port = port;
    return o;
  }

  testing::TempHome home;
  std::shared_ptr<EventQueue> events = std::make_shared<EventQueue>();
};

TEST_F(SecureBrowserStart, TheChildGetsOnlyTheLinkSettingsAndNoOpenFilesOfOurs) {
  // A descriptor of this program without close-on-exec, and a setting of ours that is none of the
  // child's business.
  const int leaked = ::dup2(::open("/dev/null", O_RDONLY), 77);
  ASSERT_EQ(leaked, 77);
  ::setenv("QUORVEL_PAGE_ANSWER_TIMEOUT", "5", 1);
  const auto out = home.root();
  const auto program = script("record.sh", "env > " + (out / "env").string() + "\nexec ls /proc/self/fd > " +
                                               (out / "fds").string());
  // A program that is starting is waited for far longer than this test may run: its end must be
  // noticed at once.
  auto o = options(program, 4321);
  o.link.connectTimeout = std::chrono::hours(1);
  auto sb = SecureBrowser::New(events, o);
  ::unsetenv("QUORVEL_PAGE_ANSWER_TIMEOUT");
  ::close(leaked);
  ASSERT_FALSE(sb);
  EXPECT_NE(sb.error().message.find("the secure browser stopped while starting"), std::string::npos) << sb.error().message;

  const std::string env = read(out / "env");
  EXPECT_NE(env.find("QUORVEL_SECURE_BROWSER_PORT=4321\n"), std::string::npos) << env;
  EXPECT_NE(env.find("QUORVEL_LINK_SECRET="), std::string::npos);
  EXPECT_EQ(env.find("QUORVEL_PAGE_ANSWER_TIMEOUT"), std::string::npos) << env;
  EXPECT_NE(env.find("HOME="), std::string::npos) << "the rest of the environment is kept";
  std::istringstream fds(read(out / "fds"));
  std::set<int> open;
  for (int fd; fds >> fd;) open.insert(fd);
  // ls itself holds the folder it lists; nothing else beyond the standard streams.
  EXPECT_FALSE(open.contains(77));
  EXPECT_LE(open.size(), 4u) << read(out / "fds");
}

TEST_F(SecureBrowserStart, AnImpostorOnThePortLearnsNothingAndIsRefused) {
  // The child reports that it listens, but another program holds the port.
  testing::LinkListener impostor;
  const auto program =
      script("slow.sh", "printf 'listening 127.0.0.1:%s\\n' \"$QUORVEL_SECURE_BROWSER_PORT\"\nexec sleep 30");
  std::string firstFrame;
  bool closedAfterwards = false;
  std::thread peer([&] {
    testing::LinkPeer client;
    impostor.accept(client);
    auto hello = client.receive();
    if (hello) firstFrame = hello->Arguments.dump();
    // A made-up proof: the impostor does not know the secret.
    (void)client.send({protocol::ChannelOutput, protocol::OpCodeAuthenticateResponse,
                       Json{{"nonce", std::string(64, 'a')}, {"proof", std::string(64, 'b')}}});
    closedAfterwards = client.closedByPeer();
  });
  auto sb = SecureBrowser::New(events, options(program, impostor.port()));
  peer.join();
  ASSERT_FALSE(sb);
  EXPECT_NE(sb.error().message.find("the secure browser could not be verified"), std::string::npos) << sb.error().message;
  const Json hello = Json::parse(firstFrame.empty() ? "null" : firstFrame);
  ASSERT_TRUE(hello.is_object()) << firstFrame;
  EXPECT_EQ(hello.size(), 1u) << "only a challenge is sent before the peer has proved the secret: " << firstFrame;
  EXPECT_TRUE(protocol::IsLinkNonce(hello.value("nonce", ""))) << firstFrame;
  EXPECT_TRUE(closedAfterwards) << "something more was sent to the impostor";
}

TEST_F(SecureBrowserStart, NothingIsDialledUntilTheChildReportsThatItListensOnThePortItWasGiven) {
  // Another program listens on the port the child is told to use; the child never reports that
  // it listens there. Whatever it does instead, the port is never dialled.
  const std::vector<std::pair<std::string, std::string>> children = {
      {"silent", "exec sleep 30"},
      {"ends", "exit 0"},
      {"other port", "echo listening 127.0.0.1:1\nexec sleep 30"},
      {"other address", "printf 'listening 0.0.0.0:%s\\n' \"$QUORVEL_SECURE_BROWSER_PORT\"\nexec sleep 30"},
      {"no line end", "printf 'listening 127.0.0.1:%s' \"$QUORVEL_SECURE_BROWSER_PORT\"\nexec sleep 30"},
      {"endless line", "exec yes listening"},
  };
  for (const auto& [name, body] : children) {
    SCOPED_TRACE(name);
    testing::LinkListener impostor;
    auto o = options(script("child.sh", body), impostor.port());
    o.link.connectTimeout = std::chrono::seconds(1);
    auto sb = SecureBrowser::New(events, o);
    ASSERT_FALSE(sb);
    asio::error_code ec;
    impostor.acceptor.non_blocking(true);
    asio::ip::tcp::socket dialled(impostor.io);
    impostor.acceptor.accept(dialled, ec);
    EXPECT_EQ(ec, asio::error::would_block) << "the port was dialled: " << sb.error().message;
  }
}

}  // namespace
}  // namespace quorvel::securebrowser
