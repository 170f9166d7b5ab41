// The HTTP server under browser mode, with short limits: hostile heads and bodies, slow and silent
// clients, and the two connection budgets.
#include "shell/http_server.hpp"

#include <gtest/gtest.h>

#include <asio.hpp>

#include <thread>

#include "support/raw_connection.hpp"

namespace quorvel::shell::http {
namespace {
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kToken = "secret";

// Requests with "Token: secret" are trusted; /echo takes up to 64 bytes and answers them back.
struct Served {
  explicit Served(Limits limits) {
    server = std::make_unique<Server>(
        limits,
        [](const Request& head) {
          Admission admission;
          admission.trusted = head.header("token") == kToken;
          if (head.path == "/private" && !admission.trusted) admission.refusal = Response{403, "text/plain", {}, "no", {}};
          admission.maxBody = head.path == "/echo" ? 64 : 0;
          return admission;
        },
        [](const Request& request, Response& response) {
          response.contentType = "text/plain";
          response.body = request.method + " " + request.path + " " + std::string(request.param("q")) + " " + request.body;
        });
    auto bound = server->bind(0);
    EXPECT_TRUE(bound) << bound.error().message;
    port = bound.value_or(0);
    thread = std::thread([this] { server->run(); });
  }
  ~Served() {
    server->stop();
    thread.join();
  }
  std::unique_ptr<Server> server;
  std::uint16_t port = 0;
  std::thread thread;
};

using Raw = testing::RawConnection;

Limits shortLimits() {
  Limits limits;
  limits.maxHeadBytes = 1024;
  limits.maxHeaders = 8;
  limits.idleTimeout = 400ms;
  limits.headTimeout = 400ms;
  limits.bodyTimeout = 400ms;
  limits.writeTimeout = 400ms;
  limits.maxUntrusted = 4;
  limits.maxTrusted = 2;
  return limits;
}

TEST(HttpServer, AnswersRequestsOneAfterAnotherOnAConnection) {
  Served served(shortLimits());
  Raw raw(served.port);
  // Two requests in one write, the second with a body.
  ASSERT_TRUE(raw.send("GET /a%20b?q=x+y%26z HTTP/1.1\r\nHost: h\r\n\r\n"
                       "POST /echo HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello"));
  std::string first = raw.one();
  EXPECT_TRUE(first.starts_with("HTTP/1.1 200 OK\r\n")) << first;
  EXPECT_TRUE(first.ends_with("\r\n\r\nGET /a b x y&z ")) << first;
  EXPECT_TRUE(raw.one().ends_with("POST /echo  hello"));
  ASSERT_TRUE(raw.send("GET /last HTTP/1.1\r\nConnection: close\r\n\r\n"));
  std::string last = raw.untilClosed();
  EXPECT_NE(last.find("Connection: close"), std::string::npos) << last;
  EXPECT_TRUE(last.ends_with("GET /last  ")) << last;
}

TEST(HttpServer, HostileHeadsAndBodiesAreRefused) {
  Served served(shortLimits());
  std::string manyHeaders = "GET / HTTP/1.1\r\n";
  for (int i = 0; i < 9; ++i) manyHeaders += "X-" + std::to_string(i) + ": 1\r\n";
  struct Case {
    const char* name;
    std::string request;
    const char* status;
  };
  const Case cases[] = {
      {"no version", "GET /\r\n\r\n", "400"},
      {"other version", "GET / HTTP/2.0\r\n\r\n", "400"},
      {"absolute target", "GET http://example.com/ HTTP/1.1\r\n\r\n", "400"},
      {"bad escape", "GET /%zz HTTP/1.1\r\n\r\n", "400"},
      {"folded header", "GET / HTTP/1.1\r\nA: 1\r\n b\r\n\r\n", "400"},
      {"space before colon", "GET / HTTP/1.1\r\nA : 1\r\n\r\n", "400"},
      {"too many headers", manyHeaders + "\r\n", "431"},
      {"head too long", "GET / HTTP/1.1\r\nA: " + std::string(2000, 'a') + "\r\n\r\n", "431"},
      {"head without end", "GET / HTTP/1.1\r\nA: " + std::string(2000, 'a'), "431"},
      {"body past the route's limit", "POST /echo HTTP/1.1\r\nContent-Length: 65\r\n\r\n", "413"},
      {"body where none is taken", "POST /other HTTP/1.1\r\nContent-Length: 1\r\n\r\nx", "413"},
      {"two lengths", "POST /echo HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nxy", "400"},
      {"signed length", "POST /echo HTTP/1.1\r\nContent-Length: +1\r\n\r\nx", "400"},
      {"huge length", "POST /echo HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n", "400"},
      {"chunked body", "POST /echo HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nx\r\n0\r\n\r\n", "501"},
      {"refused by admission", "POST /private HTTP/1.1\r\nContent-Length: 50\r\n\r\n", "403"},
  };
  for (const auto& c : cases) {
    Raw raw(served.port);
    raw.send(c.request);
    std::string answer = raw.untilClosed();
    EXPECT_TRUE(answer.starts_with(std::string("HTTP/1.1 ") + c.status + " ")) << c.name << ": " << answer;
    if (std::string_view(c.status) != "403") {
      EXPECT_NE(answer.find("{\"error\":"), std::string::npos) << c.name;
    }
  }
}

// Every stage has a deadline: silence before a request ends the connection without an answer; a
// head or a body that trickles is cut at its deadline with 408, however steadily it comes.
TEST(HttpServer, SilentAndTricklingClientsAreCutAtTheirDeadlines) {
  Served served(shortLimits());
  {
    Raw silent(served.port);
    const auto start = Clock::now();
    EXPECT_EQ(silent.untilClosed(5s), "");
    EXPECT_LT(Clock::now() - start, 3s);
  }
  for (std::string head : {std::string("GET / HTTP/1.1\r\nA: 1"), std::string("POST /echo HTTP/1.1\r\nContent-Length: 40\r\n\r\n")}) {
    Raw trickling(served.port);
    trickling.send(head);
    std::atomic<bool> stop{false};
    std::thread drip([&] {
      while (!stop && trickling.send("a")) std::this_thread::sleep_for(50ms);
    });
    const auto start = Clock::now();
    std::string answer = trickling.untilClosed(5s);
    stop = true;
    drip.join();
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 408 ")) << head << ": " << answer;
    EXPECT_LT(Clock::now() - start, 3s) << head;
  }
}

// New connections past the budget of those without the token drop the oldest; connections that
// showed the token are counted apart and keep being served.
TEST(HttpServer, ConnectionsWithoutTheTokenCannotCrowdOutThoseWithIt) {
  Limits limits = shortLimits();
  limits.idleTimeout = 5s;
  limits.headTimeout = 5s;
  Served served(limits);

  Raw trusted(served.port);
  ASSERT_TRUE(trusted.send("GET /first HTTP/1.1\r\nToken: secret\r\n\r\n"));
  EXPECT_TRUE(trusted.one().ends_with("GET /first  "));

  std::vector<std::unique_ptr<Raw>> crowd;
  for (int i = 0; i < 12; ++i) {
    crowd.push_back(std::make_unique<Raw>(served.port));
    crowd.back()->send("GET / HTT");
  }
  // The oldest of the crowd have been dropped, without an answer.
  EXPECT_EQ(crowd.front()->untilClosed(2s), "");
  // The trusted connection is still served, and so is a new one with the token.
  ASSERT_TRUE(trusted.send("GET /again HTTP/1.1\r\nToken: secret\r\n\r\n"));
  EXPECT_TRUE(trusted.one().ends_with("GET /again  "));
  Raw another(served.port);
  ASSERT_TRUE(another.send("GET /new HTTP/1.1\r\nToken: secret\r\n\r\n"));
  EXPECT_TRUE(another.one().ends_with("GET /new  "));
  // The trusted budget (2) is full: a third connection with the token is turned away.
  Raw third(served.port);
  ASSERT_TRUE(third.send("GET /third HTTP/1.1\r\nToken: secret\r\n\r\n"));
  EXPECT_TRUE(third.untilClosed().starts_with("HTTP/1.1 503 "));
}

// A flood of connections that say nothing, with the budget full: a page whose request is under way
// keeps its place while it has been heard from within the grace, and the flood's connections are
// dropped in its stead; a page that has been silent for longer than the grace (0 here, so at once)
// is the one dropped. Each page has had an answer first, so the server has surely read its bytes.
TEST(HttpServer, ARequestUnderWayOutlastsAFloodUnlessSilentPastTheGrace) {
  for (auto grace : {std::chrono::milliseconds(std::chrono::minutes(5)), 0ms}) {
    SCOPED_TRACE(grace.count());
    Limits limits = shortLimits();
    limits.idleTimeout = 5s;
    limits.headTimeout = 5s;
    limits.untrustedGrace = grace;
    Served served(limits);

    Raw page(served.port);
    ASSERT_TRUE(page.send("GET /index.html HTTP/1.1\r\n\r\n"));
    ASSERT_TRUE(page.one().ends_with("GET /index.html  "));
    if (grace > 0ms) {
      ASSERT_TRUE(page.send("GET /app.js HTT"));  // the next request under way
    }

    std::vector<std::unique_ptr<Raw>> flood;
    for (int i = 0; i < 40; ++i) flood.push_back(std::make_unique<Raw>(served.port));
    // The budget held: the flood's first connections are gone, without an answer.
    EXPECT_EQ(flood.front()->untilClosed(2s), "");

    if (grace > 0ms) {
      page.send("P/1.1\r\n\r\n");
      std::string answer = page.one();
      EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 ") && answer.ends_with("GET /app.js  ")) << answer;
    } else {
      EXPECT_EQ(page.untilClosed(2s), "");
    }
  }
}

// A stream answer ends when its client stops reading: the write that cannot be delivered in time
// fails, and the stream is left.
TEST(HttpServer, AStreamToAClientThatDoesNotReadEnds) {
  std::atomic<bool> ended{false};
  Limits limits = shortLimits();
  Server server(
      limits, [](const Request&) { return Admission{}; },
      [&](const Request&, Response& response) {
        response.contentType = "text/event-stream";
        auto guard = std::shared_ptr<void>(nullptr, [&](void*) { ended = true; });
        response.stream = [guard](const Write& write) { return write(std::string(64 << 10, 'e')); };
      });
  auto port = server.bind(0);
  ASSERT_TRUE(port);
  std::thread running([&] { server.run(); });
  Raw reader(*port);
  reader.send("GET /events HTTP/1.1\r\n\r\n");
  const auto start = Clock::now();
  while (!ended && Clock::now() - start < 10s) std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(ended);
  server.stop();
  running.join();
}

TEST(HttpServer, PercentDecoding) {
  EXPECT_EQ(percentDecode("a%2Fb%2fc+d", false), "a/b/c+d");
  EXPECT_EQ(percentDecode("a+b%2B", true), "a b+");
  EXPECT_EQ(percentDecode("%00", false), std::string(1, '\0'));
  for (const char* bad : {"%", "%2", "%g0", "a%0"}) EXPECT_FALSE(percentDecode(bad, false)) << bad;
}

}  // namespace
}  // namespace quorvel::shell::http
