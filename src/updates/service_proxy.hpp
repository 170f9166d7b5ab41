// Client of the vendor service: authenticates with the shared secret for an access token and asks
// which versions of the program are published. HTTPS only; the peer's certificate is always
// verified. Neither the shared secret nor the access token is ever logged or put in an error text.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "common/error.hpp"
#include "common/json_codec.hpp"
#include "common/logging.hpp"

namespace quorvel {

struct AuthenticateRequest {
  std::string Subject;
  std::string SharedSecret;
};

struct AuthenticateResponse {
  std::string AccessToken;
};

// One published version of the program.
struct Version {
  std::string Value;
  std::string URL;
  bool operator==(const Version&) const = default;
};

// Version name ("latest") -> version.
using Platform = std::map<std::string, Version>;
// Platform key ("win", "mac", "lux") -> its versions.
using GetVersionsResponse = std::map<std::string, Platform>;

template <>
struct JsonRecord<AuthenticateRequest> {
  static constexpr std::string_view name = "AuthenticateRequest";
  static constexpr auto fields = std::tuple{Field{"subject", &AuthenticateRequest::Subject},
                                            Field{"sharedSecret", &AuthenticateRequest::SharedSecret}};
};
template <>
struct JsonRecord<AuthenticateResponse> {
  static constexpr std::string_view name = "AuthenticateResponse";
  static constexpr auto fields = std::tuple{Field{"accessToken", &AuthenticateResponse::AccessToken}};
};
template <>
struct JsonRecord<Version> {
  static constexpr std::string_view name = "Version";
  static constexpr auto fields = std::tuple{Field{"version", &Version::Value}, Field{"url", &Version::URL}};
};

// An answer of the service with an error status, or another failure of a request (code 0).
struct HttpError {
  std::string message;
  int responseStatusCode = 0;

  // The message alone when there is no status code, else "Status Code 503: GET request failed".
  std::string text() const;
  Error error() const { return Error{text()}; }
};

// "baseUrl" (no trailing "/") and "sharedSecret".
using ServiceSettings = std::map<std::string, std::string>;

class ServiceProxy {
 public:
  virtual ~ServiceProxy() = default;
  virtual Result<AuthenticateResponse> Authenticate(const AuthenticateRequest& request) = 0;
  virtual Result<GetVersionsResponse> GetVersions() = 0;
};

// The whole exchange of one request (connecting, sending, reading the answer) must end within it.
inline constexpr std::chrono::milliseconds kDefaultServiceTimeout{10'000};

// One client per use: it keeps the access token of its first successful authentication for its
// whole life. Use from one thread at a time.
class HttpServiceProxy final : public ServiceProxy {
 public:
  HttpServiceProxy(std::string baseUrl, std::string sharedSecret,
                   std::chrono::milliseconds timeout = kDefaultServiceTimeout);

  Result<AuthenticateResponse> Authenticate(const AuthenticateRequest& request) override;
  Result<GetVersionsResponse> GetVersions() override;

 private:
  using Headers = std::vector<std::pair<std::string, std::string>>;

  // Authenticates once; a failure is logged and the requests that follow go without a token.
  void authenticateIfRequired();
  template <typename T>
  Result<T> httpGet(const std::string& url, const Headers& headers, std::chrono::milliseconds timeout);
  template <typename T, typename D>
  Result<T> httpPost(const std::string& url, const Headers& headers, const D& data,
                     std::chrono::milliseconds timeout);
  template <typename T>
  Result<T> parseJSON(std::string_view bytes);

  const logging::Logger& log_;
  std::string baseUrl_;
  std::string sharedSecret_;
  std::string accessToken_;
  std::chrono::milliseconds defaultTimeout_;
};

// The client of a proxy type; "http" is the only one. Missing settings give empty texts.
Result<std::unique_ptr<ServiceProxy>> NewServiceProxy(std::string_view proxyType, const ServiceSettings& settings);

}  // namespace quorvel
