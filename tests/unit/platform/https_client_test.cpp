// The HTTPS client against the local stand-in of tests/fixtures/https-standin, the same cases for
// every system's back end: run through with-standin.sh, which starts the stand-in and gives its
// addresses and test authority in the environment.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>

#include "platform/https_client.hpp"
#include "support/environment.hpp"

namespace quorvel::https {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// A variable that is not set becomes an empty string, so the fixture's members can be built
// without a check and SetUp reports the lack in one place.
std::string setting(const char* name) { return testing::environment(name).value_or(""); }

// Sets (or with nullopt removes) an environment setting until the end of the scope.
class ScopedSetting {
 public:
  ScopedSetting(const char* name, std::optional<std::string> value)
      : name_(name), old_(testing::environment(name)) {
    // By now old_ holds the earlier value: the initializers run before this body, so what is
    // written here cannot be mistaken for the value to restore.
    testing::setEnvironment(name_, value);
  }
  // When the variable did not exist before, old_ is nullopt and this removes it again instead of
  // leaving it set to an empty string.
  ~ScopedSetting() { testing::setEnvironment(name_, old_); }
  // A copy would restore the old value a second time, perhaps in the middle of another object's
  // scope.
  ScopedSetting(const ScopedSetting&) = delete;
  ScopedSetting& operator=(const ScopedSetting&) = delete;

 private:
  // Kept as a bare pointer, so the name must outlive the object, as a constant does.
  const char* name_;
  std::optional<std::string> old_;
};

// Each of the four numbers is padded to at least eight digits (0x1f gives "0000001f"), which makes
// 32 digits with the usual 32-bit random_device.
std::string randomHex() {
  std::random_device random;
  std::string text;
  for (int i = 0; i < 4; ++i) text += fmt::format("{:08x}", random());
  return text;
}

class HttpsClient : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test goes on with an empty
  // address.
  void SetUp() override {
    ASSERT_FALSE(trusted_.empty() || otherName_.empty() || impostor_.empty() || authority_.empty())
        << "the stand-in's settings are missing: run this program through "
           "tests/fixtures/https-standin/with-standin.sh";
  }

  static Request get(const std::string& url, std::chrono::milliseconds timeout = 20s) {
    Request request;
    request.url = url;
    request.timeout = timeout;
    return request;
  }

  // Every request the stand-in's three servers have received, as text.
  std::string received() {
    // Asked through the client under test, so trust_ must hold the test authority when this is
    // called.
    auto answer = send(get(trusted_ + "/received"));
    EXPECT_TRUE(answer) << answer.error().error.message;
    // A failed request gives an empty string. A caller that looks for the absence of something
    // must rule that out first, or its check passes without having seen anything.
    return answer ? answer->body : std::string();
  }

  const std::string trusted_ = setting("QUORVEL_TEST_HTTPS_URL");
  const std::string otherName_ = setting("QUORVEL_TEST_HTTPS_OTHER_NAME_URL");
  const std::string impostor_ = setting("QUORVEL_TEST_HTTPS_IMPOSTOR_URL");
  // Must stay declared before trust_, whose initializer reads it: members are initialized in the
  // order of their declaration.
  const std::string authority_ = setting("QUORVEL_TEST_HTTPS_CA");
  // The stand-in's authority is trusted unless a test says otherwise.
  std::optional<ScopedSetting> trust_{std::in_place, kExtraCaFileVariable, authority_};
};

TEST_F(HttpsClient, SendsTheRequestAndReadsTheAnswer) {
  // Quotes, an escaped newline, a two-byte UTF-8 character and a real newline show whether the
  // body arrives unaltered; the filler takes it past 64 KiB (65,536 bytes).
  const std::string body = "{\"text\": \"line one\\nline two \xc3\xa9\"}\n" + std::string(70'000, 'b');
  for (auto method : {Request::Method::Get, Request::Method::Post}) {
    const bool post = method == Request::Method::Post;
    SCOPED_TRACE(post ? "POST" : "GET");
    Request request = get(trusted_ + "/echo?q=1");
    request.method = method;
    request.headers = {{"Content-Type", "application/json"}, {"X-Quorvel-Case", "a value: with spaces"}};
    // Set for GET as well, so that the last expectation can show it is left out there.
    request.body = body;
    auto answer = send(request);
    ASSERT_TRUE(answer) << answer.error().error.message;
    EXPECT_EQ(answer->status, 200);
    const json echo = json::parse(answer->body);
    EXPECT_EQ(echo.at("method"), post ? "POST" : "GET");
    // A header that did not arrive reads as "" and fails the comparison instead of throwing.
    EXPECT_EQ(echo.at("headers").value("X-Quorvel-Case", ""), "a value: with spaces");
    EXPECT_EQ(echo.at("headers").value("Content-Type", ""), "application/json");
    EXPECT_EQ(echo.at("headers").value("Host", ""), trusted_.substr(std::string("https://").size()));
    EXPECT_EQ(echo.at("body"), post ? body : "") << "a body goes with POST only";
  }
}

TEST_F(HttpsClient, GivesBackARedirectWithoutFollowingIt) {
  auto answer = send(get(trusted_ + "/redirect"));
  // A redirect counts as an answer, not as an error: the caller gets the status and decides.
  ASSERT_TRUE(answer) << answer.error().error.message;
  EXPECT_EQ(answer->status, 302);
}

TEST_F(HttpsClient, RefusesAnswersOverTheLimit) {
  struct Case {
    const char* path;
    std::size_t limit;
    std::size_t bytes;
  };
  // Each limit is tried at its edge: 1000 bytes under a limit of 1000 pass, 1001 fail. The last
  // two cases use 3 MiB (3,145,728 bytes), to show that a limit chosen by the request is kept at
  // larger sizes too.
  const Case cases[] = {
      {"/big", kMaxAnswerBytes, kMaxAnswerBytes},         {"/big", kMaxAnswerBytes, kMaxAnswerBytes + 1},
      {"/big-chunked", kMaxAnswerBytes, kMaxAnswerBytes}, {"/big-chunked", kMaxAnswerBytes, kMaxAnswerBytes + 1},
      {"/big", 1000, 1000},                               {"/big", 1000, 1001},
      {"/big-chunked", 1000, 1000},                       {"/big-chunked", 1000, 1001},
      {"/big", 3u << 20, 3u << 20},                       {"/big-chunked", 3u << 20, (3u << 20) + 1},
  };
  for (const auto& [path, limit, bytes] : cases) {
    SCOPED_TRACE(fmt::format("{} of {} bytes, limit {}", path, bytes, limit));
    Request request = get(fmt::format("{}{}?bytes={}", trusted_, path, bytes));
    request.maxAnswerBytes = limit;
    auto answer = send(request);
    if (bytes <= limit) {
      ASSERT_TRUE(answer) << answer.error().error.message;
      EXPECT_EQ(answer->body, std::string(bytes, 'x'));
    } else {
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error().stage, Stage::Body);
      // The message has to name the limit that was in force, such as 1000, not just say that the
      // answer was too long.
      EXPECT_NE(answer.error().error.message.find(std::to_string(limit)), std::string::npos)
          << answer.error().error.message;
    }
  }
}

TEST_F(HttpsClient, AStalledServerEndsTheExchangeAtTheDeadline) {
  // The stand-in stalls for a minute; the deadline is 1.5 s.
  const std::pair<const char*, Stage> cases[] = {{"/slow", Stage::Transport}, {"/slow-body", Stage::Body}};
  // The two paths differ in the stage they must report: one stalls before an answer can be handed
  // on, the other while its body is being read.
  for (const auto& [path, stage] : cases) {
    SCOPED_TRACE(path);
    const auto start = std::chrono::steady_clock::now();
    auto answer = send(get(trusted_ + path, 1500ms));
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().stage, stage) << answer.error().error.message;
    EXPECT_LT(took, 30s) << "ended by the deadline, not by the stand-in";
  }
}

TEST_F(HttpsClient, TellsNothingToAPeerItCannotVerify) {
  struct Case {
    const char* what;
    std::string url;
    bool trustTestAuthority;
  };
  const Case cases[] = {
      {"the stand-in's authority is not trusted", trusted_, false},
      {"a certificate for localhost from another authority", impostor_, true},
      {"a certificate of the trusted authority for another name", otherName_, true},
  };
  for (const auto& [what, url, trustTestAuthority] : cases) {
    SCOPED_TRACE(what);
    // New for each case, since /received lists all earlier requests too and an old secret could
    // otherwise be found there.
    const std::string secret = randomHex();
    {
      // Has to come before the next line. Resetting trust_ writes the earlier environment back,
      // which would undo the setting of this case if it ran afterwards.
      trust_.reset();
      ScopedSetting trust(kExtraCaFileVariable, trustTestAuthority ? std::optional(authority_) : std::nullopt);
      Request request = get(url + "/echo");
      request.method = Request::Method::Post;
      // The secret travels in a header and in the body, so a leak of either part would be found.
      request.headers = {{"Authorization", "Bearer " + secret}};
      request.body = "secret=" + secret;
      auto answer = send(request);
      ASSERT_FALSE(answer) << "status " << answer->status;
      EXPECT_EQ(answer.error().stage, Stage::Transport) << answer.error().error.message;
      EXPECT_EQ(answer.error().error.message.find(secret), std::string::npos);
    }
    trust_.emplace(kExtraCaFileVariable, authority_);
    const std::string seen = received();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.find(secret), std::string::npos) << "the request reached the peer";
  }
}

TEST_F(HttpsClient, RefusesAddressesOtherThanHttps) {
  const std::string hostAndPort = trusted_.substr(std::string("https://").size());
  // Two other schemes, no scheme at all, and the right scheme without a host. All must fail at the
  // address stage, although the first three name a server that is running.
  for (const std::string& url : {"http://" + hostAndPort + "/echo", "ftp://" + hostAndPort + "/echo",
                                 hostAndPort + "/echo", std::string("https://")}) {
    SCOPED_TRACE(url);
    auto answer = send(get(url));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().stage, Stage::Address) << answer.error().error.message;
  }
}

TEST_F(HttpsClient, AnUnusableFileOfExtraAuthoritiesIsAnError) {
  const auto folder = std::filesystem::temp_directory_path() / ("quorvel-https-test-" + randomHex());
  std::filesystem::create_directories(folder);
  // The temporary stream closes at the end of this statement, so the text is in the file before
  // the client reads it.
  std::ofstream(folder / "not-pem.pem") << "no certificate in here\n";
  for (const auto& file : {folder / "missing.pem", folder / "not-pem.pem"}) {
    SCOPED_TRACE(file.string());
    trust_.reset();
    trust_.emplace(kExtraCaFileVariable, file.string());
    // The address is one the other tests reach, so the file of authorities is what makes this
    // fail.
    auto answer = send(get(trusted_ + "/echo"));
    ASSERT_FALSE(answer);
    EXPECT_NE(answer.error().error.message.find("cannot load the certificate authorities"), std::string::npos)
        << answer.error().error.message;
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace quorvel::https
