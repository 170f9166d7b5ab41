// The vendor service client against the local stand-in service.
#include "updates/service_proxy.hpp"

#include <chrono>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixtures/vendor-service/vendor_service.hpp"
#include "unit/updates/support.hpp"

namespace quorvel {
namespace {
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::LogCapture;
using testing::TrustStandIn;
using testing::VendorServiceStandIn;
using Answer = VendorServiceStandIn::Answer;

const std::string kSecret = "TestSharedSecret0123456789abcdefghijklmnopqrstuvwxyz";
const std::string kVersions = R"({"lux":{"latest":{"version":"v3.4.0","url":"https://example.test/lux"}},)"
                              R"("win":{"latest":{"version":"v3.5.0","url":""}}})";

// The order of the members matters: the environment is set before the service and the proxy are
// built, and the proxy takes its address from the running service.
struct ServiceProxyTest : ::testing::Test {
  TrustStandIn trust;
  VendorServiceStandIn service{testing::standInCertificates()};
  HttpServiceProxy proxy{service.baseUrl(), kSecret};
};

TEST_F(ServiceProxyTest, FirstRequestAuthenticatesAndLaterOnesReuseTheToken) {
  service.setVersionsAnswer({200, kVersions});

  auto first = proxy.GetVersions();
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ((*first)["lux"]["latest"], (Version{"v3.4.0", "https://example.test/lux"}));
  EXPECT_EQ((*first)["win"]["latest"].Value, "v3.5.0");

  auto requests = service.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/authenticate");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  // Compared as parsed JSON, so neither spacing nor the order of the members counts.
  EXPECT_EQ(Json::parse(requests[0].body), (Json{{"subject", "APPLICATION"}, {"sharedSecret", kSecret}}));
  EXPECT_EQ(requests[1].method, "GET");
  EXPECT_EQ(requests[1].path, "/versions");
  EXPECT_EQ(requests[1].header("Authorization"), std::string("Bearer ") + VendorServiceStandIn::kAccessToken);

  ASSERT_TRUE(proxy.GetVersions());
  // The list fetched earlier is a copy and does not grow, so it is fetched again. Three entries,
  // two old and one new, show that the second call sent no /authenticate.
  requests = service.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[2].path, "/versions");
  EXPECT_EQ(requests[2].header("Authorization"), std::string("Bearer ") + VendorServiceStandIn::kAccessToken);
}

// GetVersions does not return a failed authentication as its own error. It logs it and still asks
// for the versions, leaving the service to accept or refuse.
TEST_F(ServiceProxyTest, RefusedAuthenticationIsLoggedAndTheRequestGoesWithoutToken) {
  LogCapture logs;
  service.setAuthenticateAnswer({401, R"({"error":"unauthorized"})"});
  service.setVersionsAnswer({200, kVersions});

  auto versions = proxy.GetVersions();
  ASSERT_TRUE(versions) << versions.error().message;
  EXPECT_TRUE(logs.logged("Authentication failed", "ERROR"));

  auto requests = service.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].path, "/versions");
  // "Bearer " and no token (the server may drop the trailing blank).
  EXPECT_THAT(requests[1].header("Authorization"), ::testing::AnyOf("Bearer ", "Bearer"));

  // Without a token the next request tries to authenticate again.
  service.setAuthenticateAnswer({200, R"({"accessToken":"later-token"})"});
  ASSERT_TRUE(proxy.GetVersions());
  requests = service.requests();
  // Two requests from the first call plus a new /authenticate and /versions; a token that was
  // refused once does not block later attempts.
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[2].path, "/authenticate");
  EXPECT_EQ(requests[3].header("Authorization"), "Bearer later-token");
}

TEST_F(ServiceProxyTest, ErrorStatusesBecomeHttpErrors) {
  service.setVersionsAnswer({503, "service down"});
  auto versions = proxy.GetVersions();
  ASSERT_FALSE(versions);
  EXPECT_EQ(versions.error().message, "Status Code 503: GET request failed");

  // A redirect is not followed: it counts as a failure too.
  service.setVersionsAnswer({302, ""});
  EXPECT_EQ(proxy.GetVersions().error().message, "Status Code 302: GET request failed");

  service.setAuthenticateAnswer({500, "{}"});
  // Called directly because the proxy already holds a token from the calls above, so GetVersions
  // would not meet the 500. Authenticate returns the failure to its caller instead of only logging
  // it.
  auto token = proxy.Authenticate({"APPLICATION", kSecret});
  ASSERT_FALSE(token);
  EXPECT_EQ(token.error().message, "Status Code 500: POST request failed");
}

// The prefix depends on a positive status: 404 is shown, while 0 and -1 leave the bare message.
TEST(HttpError, TextCarriesTheStatusCodeOnlyWhenThereIsOne) {
  EXPECT_EQ((HttpError{"GET request failed", 404}.text()), "Status Code 404: GET request failed");
  EXPECT_EQ((HttpError{"connection refused", 0}.text()), "connection refused");
  EXPECT_EQ((HttpError{"connection refused", -1}.text()), "connection refused");
}

TEST_F(ServiceProxyTest, AnswersOfTheWrongFormAreDecodingErrors) {
  // After the bodies that are not JSON at all, the wrong type moves inwards: an array for the
  // whole answer, a string for a platform, a string for a version entry, and the number 340 for
  // the version text.
  const std::vector<std::string> bad = {
      "",
      "not json",
      "{\"lux\":",
      "[]",
      R"({"lux":"v3.4.0"})",
      R"({"lux":{"latest":"v3.4.0"}})",
      R"({"lux":{"latest":{"version":340}}})",
  };
  for (const auto& body : bad) {
    service.setVersionsAnswer({200, body});
    auto versions = proxy.GetVersions();
    ASSERT_FALSE(versions) << body;
    EXPECT_THAT(versions.error().message, HasSubstr("json:")) << body;
  }
  // Unknown members are ignored and missing ones stay empty.
  service.setVersionsAnswer({200, R"({"lux":{"latest":{"url":"x","size":12}},"beos":{}})"});
  auto versions = proxy.GetVersions();
  ASSERT_TRUE(versions) << versions.error().message;
  EXPECT_EQ((*versions)["lux"]["latest"], (Version{"", "x"}));
}

TEST_F(ServiceProxyTest, ServerThatDoesNotAnswerInTimeEndsWithTheDeadline) {
  // The service would answer after 30 seconds and the client gives up after 300 milliseconds. The
  // limit of 10 seconds below lies far from both, so a slow machine does not fail the test.
  service.setVersionsAnswer({200, kVersions, std::chrono::seconds(30)});
  HttpServiceProxy impatient(service.baseUrl(), kSecret, std::chrono::milliseconds(300));
  auto started = std::chrono::steady_clock::now();
  auto versions = impatient.GetVersions();
  auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(versions);
  EXPECT_THAT(versions.error().message, HasSubstr("timed out"));
  EXPECT_LT(took, std::chrono::seconds(10));  // ended by the deadline, not by the server
  // The authentication was answered and the versions request did arrive, so the deadline ended the
  // wait for its answer.
  EXPECT_EQ(service.requests().size(), 2u);
}

// The proxy is built before these scopes change the environment, so both checks also require that
// the CA setting is read when a request is made, not in the constructor.
TEST_F(ServiceProxyTest, PeersAreVerified) {
  // Without the test authority the stand-in's certificate is not trusted: nothing reaches it.
  {
    testing::ScopedEnvironment noExtraCa("QUORVEL_EXTRA_CA_FILE", std::nullopt);
    auto versions = proxy.GetVersions();
    ASSERT_FALSE(versions);
    EXPECT_THAT(versions.error().message, HasSubstr("certificate"));
  }
  // Not even /authenticate arrives, because the TLS handshake fails before the secret could be
  // sent.
  EXPECT_THAT(service.requests(), IsEmpty());
  // A CA file that cannot be read is an error, not a silent fall-back.
  {
    testing::ScopedEnvironment badCa("QUORVEL_EXTRA_CA_FILE", "/nonexistent/ca.pem");
    auto versions = proxy.GetVersions();
    ASSERT_FALSE(versions);
    EXPECT_THAT(versions.error().message, HasSubstr("/nonexistent/ca.pem"));
  }
}

// The constructor takes any text; the address is judged when GetVersions uses it. Plain http is
// refused even for this machine.
TEST(ServiceProxyAddress, OnlyHttpsAddressesAreUsed) {
  LogCapture logs;
  for (const char* base : {"http://127.0.0.1:9", "ftp://127.0.0.1", "", "not a url"}) {
    HttpServiceProxy proxy(base, kSecret);
    auto versions = proxy.GetVersions();
    ASSERT_FALSE(versions) << base;
    EXPECT_THAT(versions.error().message, HasSubstr("invalid address")) << base;
  }
  EXPECT_TRUE(logs.logged("Failed to get URL", "ERROR"));
}

TEST(ServiceProxyFactory, HttpIsTheOnlyProxyType) {
  EXPECT_TRUE(NewServiceProxy("http", {{"baseUrl", "https://x"}, {"sharedSecret", "s"}}));
  // Missing options are no error for the factory. An empty address is reported only once a request
  // is made, as the test above shows.
  EXPECT_TRUE(NewServiceProxy("http", {}));
  auto other = NewServiceProxy("grpc", {});
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().message, "unknown service proxy type 'grpc'");
}

// Plants the secret and the token in many kinds of answer, gathers every error message and log
// line that results, and searches them at the end. New places where the client logs or reports
// answers belong in this sequence.
TEST_F(ServiceProxyTest, NeitherSecretNorTokenIsEverLoggedOrInAnError) {
  LogCapture logs;
  std::vector<std::string> errors;
  // Generic because GetVersions and Authenticate return results with different value types;
  // successes are skipped.
  auto note = [&](const auto& result) {
    if (!result) errors.push_back(result.error().message);
  };
  const std::string token = VendorServiceStandIn::kAccessToken;

  // Success, then a refused authentication, answers that quote the credentials back in a form the
  // client cannot read, and an answer too slow.
  service.setVersionsAnswer({200, kVersions});
  note(proxy.GetVersions());
  note(proxy.GetVersions());
  // A new proxy, since the first one holds a token and would not meet the refused authentication.
  HttpServiceProxy second(service.baseUrl(), kSecret);
  service.setAuthenticateAnswer({401, "secret " + kSecret + " refused"});
  service.setVersionsAnswer({503, "token " + token});
  note(second.GetVersions());
  service.setAuthenticateAnswer({200, "accessToken=" + token + " sharedSecret=" + kSecret});
  service.setVersionsAnswer({200, "{\"lux\": " + token + "}"});
  note(HttpServiceProxy(service.baseUrl(), kSecret).GetVersions());
  // The token is well placed here, but the secret follows without quotes, so parsing breaks right
  // at the secret.
  service.setAuthenticateAnswer({200, R"({"accessToken":")" + token + R"(", "x": )" + kSecret + "}"});
  note(HttpServiceProxy(service.baseUrl(), kSecret).GetVersions());
  // Cut off inside a string: a parser's message would quote the string read so far.
  service.setAuthenticateAnswer({200, R"({"accessToken":")" + token});
  note(HttpServiceProxy(service.baseUrl(), kSecret).GetVersions());
  // The bare line break inside the unfinished string is invalid JSON, again directly after the
  // secret.
  service.setAuthenticateAnswer({200, R"({"echo":")" + kSecret + "\n"});
  note(HttpServiceProxy(service.baseUrl(), kSecret).GetVersions());
  note(HttpServiceProxy(service.baseUrl(), kSecret).Authenticate({"APPLICATION", kSecret}));
  service.setVersionsAnswer({200, kVersions, std::chrono::seconds(30)});
  note(HttpServiceProxy(service.baseUrl(), kSecret, std::chrono::milliseconds(200)).GetVersions());

  // Without this minimum, and the two expected log lines below, the searches could pass simply
  // because nothing had been gathered.
  ASSERT_GE(errors.size(), 4u);
  const std::string logged = logs.text();
  EXPECT_THAT(logged, HasSubstr("Authentication failed"));
  EXPECT_THAT(logged, HasSubstr("Failed to read"));
  EXPECT_THAT(logged, ::testing::Not(HasSubstr(kSecret)));
  EXPECT_THAT(logged, ::testing::Not(HasSubstr(token)));
  for (const auto& error : errors) {
    EXPECT_THAT(error, ::testing::Not(HasSubstr(kSecret)));
    EXPECT_THAT(error, ::testing::Not(HasSubstr(token)));
  }
}

}  // namespace
}  // namespace quorvel
