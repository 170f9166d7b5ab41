// The whole voucher entry as the user drives it: App made by NewApp starts the real secure browser
// under a virtual display, which browses the stand-in eVoucher site from the log-on page to a new
// voucher, and App enters a bill into it line by line.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <fstream>
#include <set>
#include <sstream>

#include "app/new_app.hpp"
#include "common/logging.hpp"
#include "common/settings.hpp"
#include "support/evoucher_run.hpp"
#include "support/temp_home.hpp"

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using testing::RecordedEvent;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
auto containing(std::string part) {
  return [part = std::move(part)](const std::string& payload) { return contains(payload, part); };
}

std::string expectedDate(int month, int day) { return fmt::format("{}/{}/2024", month, day); }

// What the page must have sent for service slip i and expense slip i of testing::makeBill.
Json expectedService(std::size_t i, const Slip& slip, const std::string& documentId) {
  return Json{{"documentId", documentId},
              {"voucherType", "CJA-20"},
              {"date", expectedDate(1 + static_cast<int>(i % 12), 1 + static_cast<int>(i % 28))},
              {"code", slip.CJACode},
              // Numbers reach the fields as the page's script prints them: 1 rather than 1.0.
              {"hours", fmt::format("{}", static_cast<double>(1 + i % 40) / 10.0)},
              // The court sets the rate of CJA-20 services; the field stays empty.
              {"rate", ""},
              {"description", slip.Description}};
}

Json expectedExpense(std::size_t i, const Slip& slip, const std::string& documentId) {
  const bool miles = slip.CJACode == cja_code::ExpensesTravelMiles;
  return Json{{"documentId", documentId},
              {"voucherType", "CJA-20"},
              {"date", expectedDate(1 + static_cast<int>((i * 5) % 12), 2 + static_cast<int>(i % 27))},
              {"code", slip.CJACode},
              {"miles", miles ? fmt::format("{}", 10 + i) : ""},
              {"amount", miles ? "" : fmt::format("{}", 2.5 + static_cast<double>(i))},
              {"description", slip.Description}};
}

class VoucherEntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto options = logging::LogManager::processOptions();
    options.diagnosticsAtStart = [] { return false; };
    logging::SetGlobalLogManagerOptions(std::move(options));
    ASSERT_TRUE(site.running()) << "the stand-in site did not start";

    // The court comes from the user's settings, as on a real start.
    auto user = CreateOrReadUserSettings();
    ASSERT_TRUE(user.ok());
    user.value.DistrictCourt = Court{"district-court", "Stand-in district court", site.base()};
    ASSERT_TRUE(writeSettings(std::string(settings_type::User), user.value));

    NewAppOptions appOptions;
    appOptions.secureBrowser.program = QUORVEL_SECURE_BROWSER_PATH;
    port = testing::freeLoopbackPort();
    appOptions.secureBrowser.port = port;
    appOptions.secureBrowser.answerTimeout = 20s;
    app = NewApp(std::move(appOptions));
    ASSERT_TRUE(app);
    app->startup(context);
  }
  void TearDown() override {
    if (app) app->shutdown();
  }

  // Opens a new CJA-20 voucher of the appointment (a blank document link asks for a new one);
  // answers its document id.
  std::string openNewVoucher(const std::string& previous = "") {
    const std::size_t from = context->mark();
    EXPECT_TRUE(app->SecureBrowserSelectVoucher("district-court", "CJA-20", "2031145", "  "));
    auto ready = context->waitFor("ready", from, [&](const std::string& payload) {
      return contains(payload, "CJA20Detail.aspx?DocumentID=") &&
             (previous.empty() || !contains(payload, "DocumentID=" + previous + "\""));
    });
    if (!ready) return {};
    const std::string location = Json::parse(*ready->payload).get<std::string>();
    return location.substr(location.find("DocumentID=") + std::string("DocumentID=").size());
  }

  // The indexes of the events with that name at or after `from`, in order (a failure's payload
  // is an object with its index and message).
  std::vector<std::size_t> indexes(std::size_t from, const std::string& name) {
    std::vector<std::size_t> out;
    for (const auto& [index, message] : reports(from, name)) out.push_back(index);
    return out;
  }
  // The index and message of each event with that name at or after `from`, in order.
  std::vector<std::pair<std::size_t, std::string>> reports(std::size_t from, const std::string& name) {
    std::vector<std::pair<std::size_t, std::string>> out;
    for (const RecordedEvent& event : context->since(from)) {
      if (event.name != name) continue;
      const Json payload = Json::parse(event.payload.value_or(""), nullptr, false);
      const Json index = payload.is_object() ? payload.value("index", Json()) : payload;
      const Json message = payload.is_object() ? payload.value("message", Json()) : Json();
      out.emplace_back(index.is_number_unsigned() ? index.get<std::size_t>() : ~std::size_t{0},
                       message.is_string() ? message.get<std::string>() : std::string());
    }
    return out;
  }

  testing::TempHome home;
  testing::StandInSite site{QUORVEL_EVOUCHER_SITE};
  std::shared_ptr<testing::RecordingContext> context = std::make_shared<testing::RecordingContext>();
  std::unique_ptr<App> app;
  std::uint16_t port = 0;
};

// The name, state and parent of a process, from /proc (cut-off name of 15 characters at most).
struct ProcessStat {
  std::string name;
  char state = 0;
  long parent = 0;
};
std::optional<ProcessStat> processStat(const std::filesystem::path& folder) {
  std::ifstream stat(folder / "stat");
  std::string line;
  if (!std::getline(stat, line)) return std::nullopt;
  // pid (name) state parent ...
  const auto open = line.find('('), close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close + 2 > line.size()) return std::nullopt;
  ProcessStat found;
  found.name = line.substr(open + 1, close - open - 1);
  std::istringstream rest(line.substr(close + 2));
  rest >> found.state >> found.parent;
  return found;
}

// The secure browser this test process started and that still runs; 0 when there is none.
pid_t secureBrowserChild() {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    auto stat = processStat(entry.path());
    if (stat && stat->parent == getpid() && stat->name == "QuorvelSecureBr" && stat->state != 'Z') {
      return std::atoi(entry.path().filename().c_str());
    }
  }
  return 0;
}

std::vector<std::size_t> upTo(std::size_t count) {
  std::vector<std::size_t> out(count);
  for (std::size_t i = 0; i < count; ++i) out[i] = i;
  return out;
}

TEST_F(VoucherEntryTest, FromTheLogOnPageThroughThreeUploads) {
  // Log on: the window shows the site's log-on page. Without a session the home page sends the
  // window back there, which is no log-in.
  ASSERT_TRUE(app->SecureBrowserLogin("district-court"));
  ASSERT_TRUE(context->waitFor("ready", 0, containing("/Logon.aspx")));
  EXPECT_FALSE(app->SecureBrowserIsLoggedIn());
  std::size_t from = context->mark();
  ASSERT_TRUE(app->SecureBrowserGoHome("district-court"));
  ASSERT_TRUE(context->waitFor("ready", from, containing("/Logon.aspx")));
  EXPECT_FALSE(app->SecureBrowserIsLoggedIn());

  // Once the site lets the window in (here: its pages need no session any more, in place of a
  // typed log-on), the home page counts as logged in and brings the profiles and appointments.
  ASSERT_TRUE(site.configure(Json{{"requireLogin", false}}));
  from = context->mark();
  ASSERT_TRUE(app->SecureBrowserGoHome("district-court"));
  ASSERT_TRUE(context->waitFor("login", from));
  EXPECT_TRUE(app->SecureBrowserIsLoggedIn());
  std::size_t logins = 0;
  for (const RecordedEvent& event : context->since(0)) logins += event.name == "login" ? 1 : 0;
  EXPECT_EQ(logins, 1u) << "the log-on page or the redirect to it counted as a log-in";
  auto profiles = context->waitFor("profiles", from);
  ASSERT_TRUE(profiles);
  EXPECT_TRUE(contains(*profiles->payload, "40712")) << *profiles->payload;
  EXPECT_FALSE(contains(*profiles->payload, "Help.aspx")) << *profiles->payload;
  auto appointments = context->waitFor("appointments", from);
  ASSERT_TRUE(appointments);
  EXPECT_TRUE(contains(*appointments->payload, "2031145")) << *appointments->payload;
  EXPECT_TRUE(contains(*appointments->payload, "USA v. Harlan Mercer")) << *appointments->payload;

  from = context->mark();
  ASSERT_TRUE(app->SecureBrowserSelectAppointment("district-court", "2031145"));
  auto vouchers = context->waitFor("vouchers", from);
  ASSERT_TRUE(vouchers);
  EXPECT_TRUE(contains(*vouchers->payload, "876")) << *vouchers->payload;
  // Only vouchers still in entry are offered; the submitted one is not.
  std::set<std::string> offered;
  for (const Json& voucher : Json::parse(*vouchers->payload)) offered.insert(voucher.value("DocumentID", ""));
  EXPECT_EQ(offered, (std::set<std::string>{"876", "878"}));
  EXPECT_TRUE(contains(*vouchers->payload, "CJA20Detail.aspx?DocumentID=876")) << *vouchers->payload;

  // First upload: every line goes in, in order, with the bill's values.
  const std::string firstDocument = openNewVoucher();
  ASSERT_FALSE(firstDocument.empty());
  Bill bill = testing::makeBill(30, 10);
  // Skipped slips are never entered, and their dates do not widen the claim period.
  bill.SkippedSlips = {testing::makeBill(1, 0).ServiceSlips[0], testing::makeBill(0, 1).ExpenseSlips[0]};
  bill.SkippedSlips[0].Date = TimePoint::local(2023, 6, 1);
  bill.SkippedSlips[1].Date = TimePoint::local(2025, 6, 1);
  from = context->mark();
  ASSERT_TRUE(app->AddSlips(bill));
  EXPECT_EQ(indexes(from, "serviceAdded"), upTo(30));
  EXPECT_EQ(indexes(from, "expenseAdded"), upTo(10));
  EXPECT_TRUE(indexes(from, "serviceFailed").empty());
  EXPECT_TRUE(indexes(from, "expenseFailed").empty());
  std::vector<std::string> tail;
  for (const RecordedEvent& event : context->since(from)) {
    if (event.name == "periodSet" || event.name == "saving" || event.name == "voucherSaved") tail.push_back(event.name);
  }
  EXPECT_EQ(tail, (std::vector<std::string>{"periodSet", "saving", "voucherSaved"}));

  // The save posts the form; wait until the site has taken it.
  ASSERT_TRUE(context->waitFor("ready", from, containing("DocumentID=" + firstDocument)));
  Json record = site.record();
  ASSERT_TRUE(record.is_object());
  ASSERT_EQ(record["services"].size(), 30u);
  for (std::size_t i = 0; i < 30; ++i) {
    EXPECT_EQ(record["services"][i], expectedService(i, bill.ServiceSlips[i], firstDocument)) << "service " << i;
  }
  ASSERT_EQ(record["expenses"].size(), 10u);
  for (std::size_t i = 0; i < 10; ++i) {
    EXPECT_EQ(record["expenses"][i], expectedExpense(i, bill.ExpenseSlips[i], firstDocument)) << "expense " << i;
  }
  EXPECT_TRUE(record["rejected"].empty()) << record["rejected"].dump();
  // The claim period runs from the earliest to the latest slip.
  EXPECT_EQ(record["periods"], (Json::array({{{"documentId", firstDocument}, {"startDate", "1/1/2024"},
                                               {"endDate", "12/24/2024"}}})));
  EXPECT_EQ(record["saves"], (Json::array({{{"documentId", firstDocument}, {"services", 30}, {"expenses", 10}}})));

  // Second upload into another new voucher: the site refuses service lines 7 and 29 through both
  // their callback and an alert, expense line 3 through an alert only and expense line 9 (the last
  // line before the period) through both. Exactly those fail; the lines and steps after each still
  // go in, the first expense after the last service too.
  const Bill second = testing::makeBill(30, 10, "second");
  auto rule = [](const char* kind, const Slip& slip, const char* how) {
    return Json{{"kind", kind}, {"description", slip.Description}, {"how", how}, {"message", "Refused by the court."}};
  };
  ASSERT_TRUE(site.configure(Json{{"rejections", Json::array({rule("service", second.ServiceSlips[7], "both"),
                                                             rule("service", second.ServiceSlips[29], "both"),
                                                             rule("expense", second.ExpenseSlips[3], "alert"),
                                                             rule("expense", second.ExpenseSlips[9], "both")})}}));
  const std::string secondDocument = openNewVoucher(firstDocument);
  ASSERT_FALSE(secondDocument.empty());
  ASSERT_NE(secondDocument, firstDocument);
  from = context->mark();
  ASSERT_TRUE(app->AddSlips(second));
  using Reports = std::vector<std::pair<std::size_t, std::string>>;
  EXPECT_EQ(reports(from, "serviceFailed"), (Reports{{7, "Refused by the court."}, {29, "Refused by the court."}}));
  EXPECT_EQ(reports(from, "expenseFailed"), (Reports{{3, "Refused by the court."}, {9, "Refused by the court."}}));
  std::vector<std::size_t> services, expenses;
  for (std::size_t i = 0; i < 30; ++i) {
    if (i != 7 && i != 29) services.push_back(i);
  }
  for (std::size_t i = 0; i < 10; ++i) {
    if (i != 3 && i != 9) expenses.push_back(i);
  }
  EXPECT_EQ(indexes(from, "serviceAdded"), services);
  EXPECT_EQ(indexes(from, "expenseAdded"), expenses);
  ASSERT_TRUE(context->waitFor("voucherSaved", from));
  ASSERT_TRUE(context->waitFor("ready", from, containing("DocumentID=" + secondDocument)));

  record = site.record();
  std::vector<Json> secondServices, secondExpenses;
  for (const Json& line : record["services"]) {
    if (line["documentId"] == secondDocument) secondServices.push_back(line);
  }
  for (const Json& line : record["expenses"]) {
    if (line["documentId"] == secondDocument) secondExpenses.push_back(line);
  }
  ASSERT_EQ(secondServices.size(), services.size());
  for (std::size_t k = 0; k < services.size(); ++k) {
    const std::size_t i = services[k];
    EXPECT_EQ(secondServices[k], expectedService(i, second.ServiceSlips[i], secondDocument)) << "service " << i;
  }
  ASSERT_EQ(secondExpenses.size(), expenses.size());
  for (std::size_t k = 0; k < expenses.size(); ++k) {
    const std::size_t i = expenses[k];
    EXPECT_EQ(secondExpenses[k], expectedExpense(i, second.ExpenseSlips[i], secondDocument)) << "expense " << i;
  }
  std::vector<std::string> refused;
  for (const Json& line : record["rejected"]) refused.push_back(line["description"].get<std::string>());
  EXPECT_EQ(refused, (std::vector<std::string>{second.ServiceSlips[7].Description, second.ServiceSlips[29].Description,
                                               second.ExpenseSlips[3].Description, second.ExpenseSlips[9].Description}));
  // The period and the save still reached the site after the refused last line.
  ASSERT_EQ(record["periods"].size(), 2u);
  EXPECT_EQ(record["periods"][1]["documentId"], secondDocument);
  EXPECT_NE(record["periods"][1]["startDate"], "");
  ASSERT_EQ(record["saves"].size(), 2u);
  EXPECT_EQ(record["saves"][1], (Json{{"documentId", secondDocument}, {"services", 28}, {"expenses", 8}}));

  // A CJA-21 voucher already in entry, opened through its document link: its service lines carry
  // the bill's rates and no service type.
  std::string link21;
  for (const Json& voucher : Json::parse(*vouchers->payload)) {
    if (voucher.value("DocumentID", "") == "878") link21 = voucher.value("DocumentLink", "");
  }
  ASSERT_FALSE(link21.empty());
  ASSERT_TRUE(site.configure(Json{{"rejections", Json::array()}}));
  from = context->mark();
  ASSERT_TRUE(app->SecureBrowserSelectVoucher("district-court", "CJA-21", "2031145", link21));
  ASSERT_TRUE(context->waitFor("ready", from, containing("CJA21Detail.aspx?DocumentID=878")));
  Bill investigator = testing::makeBill(3, 0, "investigator");
  investigator.Summary.VoucherType = "CJA-21";
  const float rates[] = {158.5f, 100.0f, 99.9f};
  for (std::size_t i = 0; i < 3; ++i) investigator.ServiceSlips[i].Rate = rates[i];
  from = context->mark();
  ASSERT_TRUE(app->AddSlips(investigator));
  EXPECT_EQ(indexes(from, "serviceAdded"), upTo(3));
  ASSERT_TRUE(context->waitFor("ready", from, containing("DocumentID=878")));
  record = site.record();
  std::vector<Json> entered21;
  for (const Json& line : record["services"]) {
    if (line["documentId"] == "878") entered21.push_back(line);
  }
  ASSERT_EQ(entered21.size(), 3u);
  const char* sentRates[] = {"158.5", "100", "99.9"};
  for (std::size_t i = 0; i < 3; ++i) {
    Json expected = expectedService(i, investigator.ServiceSlips[i], "878");
    expected["voucherType"] = "CJA-21";
    // No service type is chosen on this voucher.
    expected["code"] = "";
    expected["rate"] = sentRates[i];
    EXPECT_EQ(entered21[i], expected) << "service " << i;
  }

  // Shutting down ends the secure browser: nothing listens on its link port any more.
  app->shutdown();
  EXPECT_FALSE(app->SecureBrowserIsLoggedIn());
  bool listening = true;
  for (int i = 0; i < 100 && listening; ++i) {
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    asio::error_code ec;
    socket.connect(asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), port), ec);
    listening = !ec;
    if (listening) std::this_thread::sleep_for(100ms);
  }
  EXPECT_FALSE(listening) << "the secure browser still listens on its link port";
}

TEST_F(VoucherEntryTest, ASecondUploadRightAfterTheFirstGoesIntoThePageTheSaveBroughtBack) {
  // The save posts the form and the site sends the page again; the next upload begins at once.
  // Its lines must be hooked on the page that came back, so the site's confirmations are heard.
  ASSERT_TRUE(site.configure(Json{{"requireLogin", false}}));
  const std::string document = openNewVoucher();
  ASSERT_FALSE(document.empty());
  const Bill first = testing::makeBill(4, 2, "first");
  const Bill second = testing::makeBill(4, 2, "second");
  std::size_t from = context->mark();
  ASSERT_TRUE(app->AddSlips(first));
  const std::size_t between = context->mark();
  ASSERT_TRUE(app->AddSlips(second));
  EXPECT_EQ(indexes(between, "serviceAdded"), upTo(4));
  EXPECT_EQ(indexes(between, "expenseAdded"), upTo(2));
  EXPECT_TRUE(indexes(from, "serviceFailed").empty());
  EXPECT_TRUE(indexes(from, "expenseFailed").empty());
  const Json record = site.record();
  ASSERT_EQ(record["services"].size(), 8u);
  EXPECT_EQ(record["services"][4], expectedService(0, second.ServiceSlips[0], document));
  ASSERT_EQ(record["saves"].size(), 2u);
  EXPECT_EQ(record["saves"][1], (Json{{"documentId", document}, {"services", 8}, {"expenses", 4}}));
}

// The descriptions of a voucher's lines of one kind, in the order the voucher holds them.
std::vector<std::string> descriptionsOf(const Json& document, const char* kind) {
  std::vector<std::string> out;
  if (!document.is_object() || !document.contains(kind)) return out;
  for (const Json& line : document[kind]) out.push_back(line.value("description", ""));
  return out;
}
std::vector<std::string> descriptionsOf(const List<Slip>& slips) {
  std::vector<std::string> out;
  for (const Slip& slip : slips) out.push_back(slip.Description);
  return out;
}

// Running an upload again, on a site whose line grids show each line's type by its code, and on
// one that shows the type's name (as court sites do).
class VoucherResumeTest : public VoucherEntryTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    VoucherEntryTest::SetUp();
    ASSERT_TRUE(site.configure(Json{{"gridTypeNames", GetParam()}}));
  }
};

INSTANTIATE_TEST_SUITE_P(TypeShown, VoucherResumeTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "ByName" : "ByCode"; });

// The secure browser ends in the middle of the service lines. Run again, the upload reads what the
// voucher holds (a page of three lines at a time) and enters only the rest: every slip is on the
// voucher once, descriptions with accents, quotes and line breaks included. A third run enters
// nothing.
TEST_P(VoucherResumeTest, AnUploadStoppedPartWayIsRunAgainWithoutDuplicates) {
  ASSERT_TRUE(site.configure(Json{{"requireLogin", false}, {"pageSize", 3}}));
  const std::string document = openNewVoucher();
  ASSERT_FALSE(document.empty());
  const Bill bill = testing::makeBill(12, 4, "rerun");

  std::size_t from = context->mark();
  auto first = std::async(std::launch::async, [&] { return app->AddSlips(bill); });
  ASSERT_TRUE(context->waitFor("serviceAdded", from, [](const std::string& payload) { return payload == "5"; }));
  const pid_t child = secureBrowserChild();
  ASSERT_GT(child, 0);
  ASSERT_EQ(::kill(child, SIGKILL), 0);
  EXPECT_FALSE(first.get()) << "an upload whose secure browser went away passed for done";
  const std::size_t entered = site.document(document)["services"].size();
  EXPECT_GE(entered, 6u);
  EXPECT_LT(entered, 12u);

  // The next operation starts the secure browser again; the voucher is opened by its link.
  from = context->mark();
  ASSERT_TRUE(app->SecureBrowserSelectVoucher("district-court", "CJA-20", "2031145",
                                              site.base() + "/Pages/Vouchering/CJA20Detail.aspx?DocumentID=" + document));
  ASSERT_TRUE(context->waitFor("ready", from, containing("DocumentID=" + document)));
  from = context->mark();
  ASSERT_TRUE(app->AddSlips(bill));
  EXPECT_EQ(indexes(from, "serviceSkipped"), upTo(entered));
  std::vector<std::size_t> rest;
  for (std::size_t i = entered; i < 12; ++i) rest.push_back(i);
  EXPECT_EQ(indexes(from, "serviceAdded"), rest);
  EXPECT_EQ(indexes(from, "expenseAdded"), upTo(4));
  EXPECT_TRUE(indexes(from, "serviceFailed").empty());
  ASSERT_TRUE(context->waitFor("ready", from, containing("DocumentID=" + document)));
  Json held = site.document(document);
  EXPECT_EQ(descriptionsOf(held, "services"), descriptionsOf(bill.ServiceSlips));
  EXPECT_EQ(descriptionsOf(held, "expenses"), descriptionsOf(bill.ExpenseSlips));

  from = context->mark();
  ASSERT_TRUE(app->AddSlips(bill));
  EXPECT_EQ(indexes(from, "serviceSkipped"), upTo(12));
  EXPECT_EQ(indexes(from, "expenseSkipped"), upTo(4));
  EXPECT_TRUE(indexes(from, "serviceAdded").empty());
  EXPECT_TRUE(indexes(from, "expenseAdded").empty());
  ASSERT_TRUE(context->waitFor("ready", from, containing("DocumentID=" + document)));
  held = site.document(document);
  EXPECT_EQ(held["services"].size(), 12u);
  EXPECT_EQ(held["expenses"].size(), 4u);
}

// Lines the voucher holds that are no slip of the bill stay; of three equal slips against one
// equal line, one is skipped and two are entered.
TEST_P(VoucherResumeTest, OtherLinesStayAndEqualSlipsCountOneLineEach) {
  ASSERT_TRUE(site.configure(Json{{"requireLogin", false}, {"pageSize", 2}}));
  const std::string document = openNewVoucher();
  ASSERT_FALSE(document.empty());
  const Bill other = testing::makeBill(3, 1, "typed by hand");
  ASSERT_TRUE(app->AddSlips(other));
  Bill same = testing::makeBill(1, 0, "same");
  ASSERT_TRUE(app->AddSlips(same));
  ASSERT_TRUE(context->waitFor("voucherSaved", 0));

  Bill bill = testing::makeBill(2, 1, "new");
  bill.ServiceSlips = {same.ServiceSlips[0], bill.ServiceSlips[1], same.ServiceSlips[0], same.ServiceSlips[0]};
  const std::size_t from = context->mark();
  ASSERT_TRUE(app->AddSlips(bill));
  EXPECT_EQ(indexes(from, "serviceSkipped"), (std::vector<std::size_t>{0}));
  EXPECT_EQ(indexes(from, "serviceAdded"), (std::vector<std::size_t>{1, 2, 3}));
  EXPECT_EQ(indexes(from, "expenseAdded"), upTo(1));
  ASSERT_TRUE(context->waitFor("ready", from, containing("DocumentID=" + document)));
  const Json held = site.document(document);
  std::vector<std::string> expected = descriptionsOf(other.ServiceSlips);
  for (const std::string& description : {same.ServiceSlips[0].Description, bill.ServiceSlips[1].Description,
                                         same.ServiceSlips[0].Description, same.ServiceSlips[0].Description}) {
    expected.push_back(description);
  }
  EXPECT_EQ(descriptionsOf(held, "services"), expected);
  EXPECT_EQ(held["expenses"].size(), 2u);
}

// The site refuses every fourth line, each in its own way and words: exactly those fail, each with
// the site's message. Once the site takes them, the same upload run again enters those lines and
// nothing else: every slip is on the voucher exactly once.
TEST_P(VoucherResumeTest, RefusedLinesAreEnteredOnceTheSiteTakesThem) {
  ASSERT_TRUE(site.configure(Json{{"requireLogin", false}, {"pageSize", 5}}));
  const std::string document = openNewVoucher();
  ASSERT_FALSE(document.empty());
  const Bill bill = testing::makeBill(12, 8, "refused");
  const char* ways[] = {"callbackError", "alert", "both"};
  Json rules = Json::array();
  using Reports = std::vector<std::pair<std::size_t, std::string>>;
  Reports servicesRefused, expensesRefused;
  std::vector<std::size_t> servicesTaken, expensesTaken;
  for (const bool services : {true, false}) {
    const List<Slip>& slips = services ? bill.ServiceSlips : bill.ExpenseSlips;
    for (std::size_t i = 0; i < slips.size(); ++i) {
      if (i % 4 != 3) {
        (services ? servicesTaken : expensesTaken).push_back(i);
        continue;
      }
      const std::string message = fmt::format("Line {} is outside the appointment's dates.", i);
      rules.push_back(Json{{"kind", services ? "service" : "expense"}, {"description", slips[i].Description},
                           {"how", ways[rules.size() % 3]}, {"message", message}});
      (services ? servicesRefused : expensesRefused).emplace_back(i, message);
    }
  }
  ASSERT_TRUE(site.configure(Json{{"rejections", rules}}));

  std::size_t from = context->mark();
  ASSERT_TRUE(app->AddSlips(bill));
  EXPECT_EQ(reports(from, "serviceFailed"), servicesRefused);
  EXPECT_EQ(reports(from, "expenseFailed"), expensesRefused);
  EXPECT_EQ(indexes(from, "serviceAdded"), servicesTaken);
  EXPECT_EQ(indexes(from, "expenseAdded"), expensesTaken);
  ASSERT_TRUE(context->waitFor("ready", from, containing("DocumentID=" + document)));
  EXPECT_EQ(site.document(document)["services"].size(), servicesTaken.size());

  ASSERT_TRUE(site.configure(Json{{"rejections", Json::array()}}));
  from = context->mark();
  ASSERT_TRUE(app->AddSlips(bill));
  EXPECT_EQ(indexes(from, "serviceSkipped"), servicesTaken);
  EXPECT_EQ(indexes(from, "expenseSkipped"), expensesTaken);
  std::vector<std::size_t> servicesNow, expensesNow;
  for (const auto& [index, message] : servicesRefused) servicesNow.push_back(index);
  for (const auto& [index, message] : expensesRefused) expensesNow.push_back(index);
  EXPECT_EQ(indexes(from, "serviceAdded"), servicesNow);
  EXPECT_EQ(indexes(from, "expenseAdded"), expensesNow);
  EXPECT_TRUE(indexes(from, "serviceFailed").empty());
  EXPECT_TRUE(indexes(from, "expenseFailed").empty());
  ASSERT_TRUE(context->waitFor("ready", from, containing("DocumentID=" + document)));

  // Every slip once: the voucher's lines are the bill's, the refused ones last.
  const Json held = site.document(document);
  for (const char* kind : {"services", "expenses"}) {
    std::vector<std::string> shown = descriptionsOf(held, kind);
    std::vector<std::string> wanted = descriptionsOf(kind == std::string("services") ? bill.ServiceSlips : bill.ExpenseSlips);
    std::sort(shown.begin(), shown.end());
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(shown, wanted) << kind;
  }
}

TEST_F(VoucherEntryTest, AGoneSecureBrowserIsStartedAgainByTheNextOperation) {
  ASSERT_TRUE(app->SecureBrowserLogin("district-court"));
  ASSERT_TRUE(context->waitFor("ready", 0, containing("/Logon.aspx")));
  const pid_t first = secureBrowserChild();
  ASSERT_GT(first, 0);
  // As when the program ends under the user: no Shutdown, the process is simply gone.
  ASSERT_EQ(::kill(first, SIGKILL), 0);
  // Gone means every thread has ended: the first thread can show as a zombie while others still
  // end, and until then the program's end cannot be collected.
  const auto folder = std::filesystem::path("/proc") / std::to_string(first);
  for (int i = 0; i < 600; ++i) {
    auto stat = processStat(folder);
    std::error_code ec;
    const auto threads = std::distance(std::filesystem::directory_iterator(folder / "task", ec), {});
    if (!stat || (stat->state == 'Z' && threads <= 1)) break;
    std::this_thread::sleep_for(50ms);
  }

  const std::size_t from = context->mark();
  ASSERT_TRUE(app->SecureBrowserLogin("district-court"));
  ASSERT_TRUE(context->waitFor("ready", from, containing("/Logon.aspx")));
  const pid_t second = secureBrowserChild();
  EXPECT_GT(second, 0);
  EXPECT_NE(second, first);
}

TEST_F(VoucherEntryTest, ASecureBrowserThatIsSlowToStartIsStillLinked) {
  // On a busy machine the program can take many seconds before it listens. Here a wrapper makes
  // it wait eight seconds, more than the former five attempts a second apart allowed.
  app->shutdown();
  app.reset();
  const auto wrapper = home.root() / "slow-secure-browser";
  std::ofstream(wrapper) << "#!/bin/sh\nsleep 8\nexec '" << QUORVEL_SECURE_BROWSER_PATH << "'\n";
  std::filesystem::permissions(wrapper, std::filesystem::perms::owner_all);
  NewAppOptions options;
  options.secureBrowser.program = wrapper;
  options.secureBrowser.port = testing::freeLoopbackPort();
  app = NewApp(std::move(options));
  ASSERT_TRUE(app);
  app->startup(context);
  const std::size_t from = context->mark();
  ASSERT_TRUE(app->SecureBrowserLogin("district-court"));
  EXPECT_TRUE(context->waitFor("ready", from, containing("/Logon.aspx")));
}

}  // namespace
}  // namespace quorvel
