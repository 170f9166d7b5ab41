// Browser mode driven over HTTP as a page would: the token, calls, the event stream and the
// page-served open-file dialog, against the real App in a private home folder.
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <future>
#include <regex>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

#include "common/json_codec.hpp"
#include "platform/programs.hpp"
#include "shell/browser_shell.hpp"
#include "support/raw_connection.hpp"
#include "support/temp_home.hpp"

namespace quorvel::shell {
namespace {
using namespace std::chrono_literals;

// Two interface files stand in for the built-in ones.
const EmbeddedFile testFiles[] = {
    {"/assets/app.js", "text/javascript; charset=utf-8", "console.log(1);"},
    {"/index.html", "text/html; charset=utf-8", "<title>Quorvel</title>"},
};
const EmbeddedFile* testFile(std::string_view path) {
  if (path == "/assets/app.js") return &testFiles[0];
  if (path == "/" || path == "/index.html" || path == "/bills/2/audit") return &testFiles[1];
  return nullptr;
}

struct BrowserMode : ::testing::Test {
  testing::TempHome home;
  App app;
  std::shared_ptr<BrowserShell> shell = std::make_shared<BrowserShell>(app, logging::ShellLogger(), testFile);
  std::thread server;
  std::string token;
  std::unique_ptr<httplib::Client> client;

  void SetUp() override {
    ASSERT_TRUE(shell->listen(0));
    std::string address = shell->address();
    ASSERT_TRUE(address.starts_with("http://127.0.0.1:" + std::to_string(shell->port()) + "/#token="));
    token = address.substr(address.find("#token=") + 7);
    ASSERT_EQ(token.size(), 64u);
    app.startup(shell);
    server = std::thread([this] { (void)shell->serve(); });
    client = std::make_unique<httplib::Client>("127.0.0.1", shell->port());
    client->set_read_timeout(10, 0);
  }
  void TearDown() override {
    shell->Quit();
    if (server.joinable()) server.join();
    shell->finish();
  }

  httplib::Headers auth() const { return {{"X-Quorvel-Token", token}}; }

  // Posts a call; answers the status and the parsed body.
  std::pair<int, Json> call(const std::string& body, const httplib::Headers& headers) {
    auto response = client->Post("/api/call", headers, body, "application/json");
    if (!response) return {0, Json()};
    auto parsed = parseJson(response->body);
    return {response->status, parsed ? *parsed : Json(response->body)};
  }
  std::pair<int, Json> call(const std::string& method, Json args) {
    return call(Json{{"method", method}, {"args", std::move(args)}}.dump(), auth());
  }

  // Reads the event stream until `count` events have arrived (or ten seconds have passed).
  std::vector<Json> readEvents(std::size_t count, const std::function<void(const Json&)>& onEvent = {}) {
    httplib::Client events("127.0.0.1", shell->port());
    events.set_read_timeout(10, 0);
    std::vector<Json> received;
    std::string buffer;
    events.Get("/api/events?token=" + token, [&](const char* data, std::size_t length) {
      buffer.append(data, length);
      std::size_t end;
      while (received.size() < count && (end = buffer.find("\n\n")) != std::string::npos) {
        std::string message = buffer.substr(0, end);
        buffer.erase(0, end + 2);
        if (!message.starts_with("data: ")) continue;
        received.push_back(parseJson(message.substr(6)).value());
        if (onEvent) onEvent(received.back());
      }
      return received.size() < count;
    });
    return received;
  }
};

TEST_F(BrowserMode, EveryApiRequestWithoutTheRightTokenIsRefusedAndDoesNothing) {
  std::string create = R"({"method":"CreateBill","args":[{"VoucherType":"CJA-20"}]})";
  std::string wrong(64, '0');
  for (const httplib::Headers& headers :
       {httplib::Headers{}, httplib::Headers{{"X-Quorvel-Token", wrong}},
        httplib::Headers{{"X-Quorvel-Token", token.substr(0, 63)}}, httplib::Headers{{"X-Quorvel-Token", token + "0"}}}) {
    EXPECT_EQ(call(create, headers).first, 403);
  }
  EXPECT_EQ(client->Post("/api/call?token=" + wrong, create, "application/json")->status, 403);
  EXPECT_EQ(client->Get("/api/events")->status, 403);
  EXPECT_EQ(client->Get("/api/events?token=" + wrong)->status, 403);
  EXPECT_EQ(client->Post("/api/file?id=1&name=x", "bytes", "application/octet-stream")->status, 403);
  EXPECT_EQ(client->Post("/api/file/cancel?id=1", "{}", "application/json")->status, 403);
  EXPECT_FALSE(std::filesystem::exists(home.settingsFile("bills")));
  EXPECT_EQ(call("GetBills", Json::array()).second, Json::parse(R"({"result":[]})"));
}

TEST_F(BrowserMode, APortInUseIsRefusedNotShared) {
  App other;
  auto second = std::make_shared<BrowserShell>(other, logging::ShellLogger(), testFile);
  auto listening = second->listen(shell->port());
  ASSERT_FALSE(listening);
  EXPECT_NE(listening.error().message.find("in use by another program"), std::string::npos) << listening.error().message;
  // The first still answers every call.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(call(R"({"method":"GetBills","args":[]})", auth()).first, 200);
}

TEST_F(BrowserMode, CallsAnswerResultsAndExactErrorTexts) {
  EXPECT_EQ(call("GetBill", Json::array({{{"BillId", 0}}})), std::make_pair(200, Json{{"error", "bill not found"}}));
  EXPECT_EQ(call("CreateBill", Json::array({{{"voucherType", "CJA-21"}}})),
            std::make_pair(200, Json::parse(R"({"result":{"BillId":0}})")));
  auto [status, bill] = call("GetBill", Json::array({{{"billid", 0}}}));
  EXPECT_EQ(status, 200);
  EXPECT_EQ(bill["result"]["Summary"]["VoucherType"], "CJA-21");
  EXPECT_EQ(call("DeleteBill", Json::array({{{"BillId", 0}}})), std::make_pair(200, Json{{"result", nullptr}}));
  EXPECT_EQ(call("NoSuchOperation", Json::array()),
            std::make_pair(200, Json{{"error", "unknown operation NoSuchOperation"}}));
  EXPECT_EQ(call("GetCJACodes", Json::array({"Service", "x"})),
            std::make_pair(200, Json{{"error", "operation GetCJACodes takes 1 argument, not 2"}}));
  // Without "args" the operation runs with none.
  EXPECT_EQ(call(R"({"method":"GetBills"})", auth()), std::make_pair(200, Json::parse(R"({"result":[]})")));
}

TEST_F(BrowserMode, MalformedRequestBodiesAre400) {
  for (std::string body : {std::string("not json"), std::string(""), std::string("[1,2]"), std::string(R"({"args":[]})"),
                           std::string(R"({"method":7})"), std::string(R"({"method":"GetBills","args":{}})")}) {
    auto [status, answer] = call(body, auth());
    EXPECT_EQ(status, 400) << body;
    EXPECT_TRUE(answer.contains("error")) << body;
  }
  std::string deep = R"({"method":"GetBills","args":)" + std::string(1000000, '[') + std::string(1000000, ']') + "}";
  EXPECT_EQ(call(deep, auth()), std::make_pair(400, Json{{"error", "request body is nested too deeply"}}));
}

// The token and the declared size are checked on the head alone: the answer comes while the
// client has sent none of the body it announced, and the server never waits for it.
TEST_F(BrowserMode, TokenAndDeclaredSizeAreCheckedBeforeAnyBodyIsRead) {
  struct Case {
    std::string head;
    std::string status;
  };
  const std::string withToken = "X-Quorvel-Token: " + token + "\r\n";
  const Case cases[] = {
      {"POST /api/call HTTP/1.1\r\nContent-Length: 268435456\r\n\r\n", "403"},
      {"POST /api/file?id=1&name=x HTTP/1.1\r\nContent-Length: 268435456\r\n\r\n", "403"},
      {"POST /api/call HTTP/1.1\r\n" + withToken + "Content-Length: 8388609\r\n\r\n", "413"},
      {"POST /api/file?id=1&name=x HTTP/1.1\r\n" + withToken + "Content-Length: 67108865\r\n\r\n", "413"},
      {"POST /api/file/cancel?id=1 HTTP/1.1\r\n" + withToken + "Content-Length: 100000\r\n\r\n", "413"},
      {"POST /api/call HTTP/1.1\r\n" + withToken + "Transfer-Encoding: chunked\r\n\r\n", "501"},
  };
  for (const auto& c : cases) {
    testing::RawConnection raw(shell->port());
    raw.send(c.head);
    EXPECT_TRUE(raw.untilClosed(10s).starts_with("HTTP/1.1 " + c.status + " ")) << c.head;
  }
}

// Clients that trickle their requests byte by byte hold only connections of their own budget:
// with forty of them connected, calls with the token are still answered.
TEST_F(BrowserMode, SlowClientsDoNotHoldTheCallsOfThePage) {
  std::vector<std::unique_ptr<testing::RawConnection>> slow;
  for (int i = 0; i < 40; ++i) {
    slow.push_back(std::make_unique<testing::RawConnection>(shell->port()));
    slow.back()->send("POST /api/call HTTP/1.1\r\nContent-Le");
  }
  // Each goes on sending a byte now and then, never quite finishing its head.
  std::atomic<bool> done{false};
  std::thread drip([&] {
    while (!done) {
      for (auto& client : slow) {
        asio::error_code ignored;
        asio::write(client->socket, asio::buffer("n", 1), ignored);
      }
      std::this_thread::sleep_for(200ms);
    }
  });
  for (int i = 0; i < 5; ++i) {
    httplib::Client page("127.0.0.1", shell->port());
    page.set_read_timeout(10, 0);
    auto answered = page.Post("/api/call", auth(), R"({"method":"GetBills","args":[]})", "application/json");
    EXPECT_TRUE(answered && answered->status == 200) << "call " << i;
  }
  done = true;
  drip.join();
}

TEST_F(BrowserMode, EventsHeldBeforeTheStreamAndLaterOnesArriveInOrder) {
  shell->EmitEvent("login", std::nullopt);
  shell->EmitEvent("serviceAdded", std::string("3"));
  std::vector<Json> events = readEvents(3, [&](const Json& event) {
    if (event["name"] == "serviceAdded") shell->EmitEvent("saving", std::string("true"));
  });
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0], Json::parse(R"({"name":"login","payload":null})"));
  EXPECT_EQ(events[1], Json::parse(R"({"name":"serviceAdded","payload":3})"));
  EXPECT_EQ(events[2], Json::parse(R"({"name":"saving","payload":true})"));
}

TEST_F(BrowserMode, TheFileThePagePicksIsKeptPrivatelyAndItsPathAnswersTheDialog) {
  auto dialog = std::async(std::launch::async, [&] { return shell->OpenFileDialog({"Choose a Clio export", "", ""}); });
  std::string content = "Date,Hours\n01/02/2024,1.5\n";
  content.push_back('\0');  // any bytes at all
  content += std::string(BrowserShell::maxCallBody, 'x');  // longer than a call may be
  readEvents(1, [&](const Json& event) {
    ASSERT_EQ(event["name"], "quorvel:openFile");
    EXPECT_EQ(event["payload"]["title"], "Choose a Clio export");
    int id = event["payload"]["id"];
    auto uploaded = client->Post("/api/file?id=" + std::to_string(id) + "&name=..%2F..%2Fexport.csv", auth(), content,
                                 "application/octet-stream");
    ASSERT_TRUE(uploaded);
    EXPECT_EQ(uploaded->status, 200) << uploaded->body << " id " << id;
    // The request is settled: a second answer finds nothing.
    EXPECT_EQ(client->Post("/api/file/cancel?id=" + std::to_string(id), auth(), "{}", "application/json")->status, 404);
  });
  ASSERT_EQ(dialog.wait_for(10s), std::future_status::ready);
  auto path = dialog.get();
  ASSERT_TRUE(path) << path.error().message;
  std::filesystem::path file(*path);
  EXPECT_EQ(file.filename(), "export.csv");
  EXPECT_EQ(testing::readFile(file), content);
#ifndef _WIN32  // on Windows the private folder's access list is checked by the platform tests
  struct stat folder{};
  ASSERT_EQ(::stat(file.parent_path().parent_path().c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
  struct stat kept{};
  ASSERT_EQ(::stat(file.c_str(), &kept), 0);
  EXPECT_EQ(kept.st_mode & 077, 0u);
#endif

  // The folder goes away with the run.
  TearDown();
  EXPECT_FALSE(std::filesystem::exists(file.parent_path().parent_path()));
}

// A local user who reads the command line that opens the web browser sees only the opening page's
// path; the page, readable by the user alone, takes the browser to the address, and its token is
// the one that gets calls answered. (Failure messages here never show the token.)
TEST_F(BrowserMode, TheBrowserIsOpenedOnAPrivatePageAndTheTokenIsOnNoCommandLine) {
  auto page = shell->openingPage();
  ASSERT_TRUE(page) << page.error().message;
  for (const std::string& argument : platform::browserCommand(*page)) {
    EXPECT_TRUE(argument.find(token) == std::string::npos) << "the token is on the command line";
    EXPECT_TRUE(argument.find("token") == std::string::npos) << "the address is on the command line";
  }
  EXPECT_EQ(platform::browserCommand(*page).back(), page->string());
#ifndef _WIN32
  struct stat folder{}, file{};
  ASSERT_EQ(::stat(page->parent_path().c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(page->c_str(), &file), 0);
  EXPECT_EQ(file.st_mode & 0777, 0600u);
#endif

  // The browser follows the page: every address on it is the run's, and it gets the user in.
  const std::string html = testing::readFile(*page);
  const std::regex addressPattern(R"(http://[^"]*)");
  std::size_t found = 0;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), addressPattern); it != std::sregex_iterator(); ++it) {
    ++found;
    EXPECT_TRUE(it->str() == shell->address()) << "the page leads elsewhere than the run's address";
  }
  EXPECT_GE(found, 2u);  // the refresh (no script needed) and the script's replacement
  EXPECT_NE(html.find("http-equiv=\"refresh\""), std::string::npos);
  const std::string address = shell->address();
  const std::string given = address.substr(address.find("#token=") + 7);
  auto answered = client->Post("/api/call", {{"X-Quorvel-Token", given}}, R"({"method":"GetBills","args":[]})",
                               "application/json");
  ASSERT_TRUE(answered);
  EXPECT_EQ(answered->status, 200);
  // Asked again, the same page; it goes away with the run.
  EXPECT_EQ(shell->openingPage().value(), *page);
  TearDown();
  EXPECT_FALSE(std::filesystem::exists(page->parent_path()));
}

// Only an existing local .html page is ever handed to the program that opens the browser: never an
// address (whose token would show on its command line), nor anything else it might run.
TEST(OpenInBrowser, AnythingButAnExistingLocalPageIsRefusedUnopened) {
  testing::TempHome home;
  const auto folder = home.root();
  std::filesystem::create_directories(folder);
  testing::writeFile(folder / "tool.sh", "#!/bin/sh\n");
  for (const std::filesystem::path& target :
       {std::filesystem::path("http://127.0.0.1:8080/#token=00"), std::filesystem::path("quorvel.html"),
        folder / "missing.html", folder / "tool.sh", folder}) {
    EXPECT_FALSE(platform::openInBrowser(target)) << target;
  }
}

TEST_F(BrowserMode, ACancelledDialogAnswersEmptyAndAPendingOneIsSentToLaterPages) {
  auto dialog = std::async(std::launch::async, [&] { return shell->OpenFileDialog({"Open", "", ""}); });
  // The first page goes away without answering; the next one is asked again and cancels.
  std::vector<Json> first = readEvents(1);
  ASSERT_EQ(first.size(), 1u);
  readEvents(1, [&](const Json& event) {
    ASSERT_EQ(event["name"], "quorvel:openFile");
    EXPECT_EQ(event["payload"]["id"], first[0]["payload"]["id"]);
    std::string id = std::to_string(event["payload"]["id"].get<int>());
    EXPECT_EQ(client->Post("/api/file/cancel?id=" + id, auth(), "{}", "application/json")->status, 200);
  });
  ASSERT_EQ(dialog.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(dialog.get().value(), "");
}

TEST_F(BrowserMode, AFileDialogNamesThePageWhoseCallAskedForIt) {
  // A well-formed page name is passed on; anything else (odd characters, too long) names no page.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"4f1c09e2-a9", "4f1c09e2-a9"}, {"", ""}, {"a\"b", ""}, {"a b", ""}, {std::string(65, 'a'), ""}};
  // One case at a time on one event stream: each call asks for a file, the request is cancelled,
  // and once it is settled the next call asks.
  std::vector<std::future<std::string>> calls;
  auto ask = [&] {
    httplib::Headers headers = auth();
    if (!cases[calls.size()].first.empty()) headers.emplace("X-Quorvel-Page", cases[calls.size()].first);
    calls.push_back(std::async(std::launch::async, [this, headers] {
      httplib::Client page("127.0.0.1", shell->port());
      page.set_read_timeout(10, 0);
      auto answered = page.Post("/api/call", headers, R"({"method":"SelectSlipFile","args":["clio","CJA-20"]})",
                                "application/json");
      return answered ? answered->body : std::string();
    }));
  };
  ask();
  readEvents(2 * cases.size(), [&](const Json& event) {
    if (event["name"] == "quorvel:fileDialogClosed") {
      if (calls.size() < cases.size()) ask();
      return;
    }
    ASSERT_EQ(event["name"], "quorvel:openFile");
    const auto& [given, named] = cases[calls.size() - 1];
    if (named.empty()) {
      EXPECT_FALSE(event["payload"].contains("page")) << given;
    } else {
      EXPECT_EQ(event["payload"]["page"], named);
    }
    std::string id = std::to_string(event["payload"]["id"].get<int>());
    EXPECT_EQ(client->Post("/api/file/cancel?id=" + id, auth(), "{}", "application/json")->status, 200);
  });
  ASSERT_EQ(calls.size(), cases.size());
  for (auto& answered : calls) {
    ASSERT_EQ(answered.wait_for(10s), std::future_status::ready);
    std::string body = answered.get();
    EXPECT_EQ(parseJson(body).value()["result"]["NumSlips"], 0) << body;
  }
}

TEST_F(BrowserMode, QuitAnswersAnOpenDialogEmptyAndStopsServing) {
  auto dialog = std::async(std::launch::async, [&] { return shell->OpenFileDialog({"Open", "", ""}); });
  std::this_thread::sleep_for(50ms);
  shell->Quit();
  ASSERT_EQ(dialog.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(dialog.get().value(), "");
  server.join();
  EXPECT_FALSE(client->Get("/index.html"));
}

TEST_F(BrowserMode, ServesTheInterfaceFilesWithoutTheToken) {
  auto index = client->Get("/");
  ASSERT_TRUE(index);
  EXPECT_EQ(index->status, 200);
  EXPECT_EQ(index->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(index->body, "<title>Quorvel</title>");
  EXPECT_EQ(client->Get("/bills/2/audit")->body, index->body);
  auto script = client->Get("/assets/app.js");
  EXPECT_EQ(script->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
  EXPECT_EQ(script->body, "console.log(1);");
  EXPECT_EQ(client->Get("/assets/missing.js")->status, 404);
  EXPECT_EQ(client->Get("/api/nothing")->status, 404);
}

}  // namespace
}  // namespace quorvel::shell
