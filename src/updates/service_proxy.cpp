/*
 * Turns a call for the published versions into one or two HTTPS exchanges. GetVersions first makes
 * sure of an access token, posting the shared secret if none is held, then sends the token in a
 * GET. Both verbs follow the same path: send, sort out a failed exchange, refuse an error status,
 * then parse and decode the body into the record asked for. The token is the only member that
 * changes after construction, and failures travel back as Result values.
 */
#include "updates/service_proxy.hpp"

#include "platform/https_client.hpp"

namespace quorvel {
namespace {
using logging::kv;

ServiceSettings::mapped_type setting(const ServiceSettings& settings, const std::string& key) {
  auto it = settings.find(key);
  return it == settings.end() ? std::string() : it->second;
}

}  // namespace

std::string HttpError::text() const {
  if (responseStatusCode <= 0) return message;
  return fmt::format("Status Code {}: {}", responseStatusCode, message);
}

// accessToken_ is left out of the list and so starts empty, which authenticateIfRequired reads as
// not yet authenticated.
HttpServiceProxy::HttpServiceProxy(std::string baseUrl, std::string sharedSecret, std::chrono::milliseconds timeout)
    : log_(logging::GetLogger("QuorvelService")),
      baseUrl_(std::move(baseUrl)),
      sharedSecret_(std::move(sharedSecret)),
      defaultTimeout_(timeout) {}

// The type is checked before the settings are read. No timeout is passed, so a client made here
// gets kDefaultServiceTimeout.
Result<std::unique_ptr<ServiceProxy>> NewServiceProxy(std::string_view proxyType, const ServiceSettings& settings) {
  if (proxyType != "http") return fail("unknown service proxy type '{}'", proxyType);
  return std::make_unique<HttpServiceProxy>(setting(settings, "baseUrl"), setting(settings, "sharedSecret"));
}

// A failure leaves accessToken_ empty, so GetVersions still sends its request and its next call
// tries to authenticate again.
void HttpServiceProxy::authenticateIfRequired() {
  if (!accessToken_.empty()) return;
  auto answer = Authenticate(AuthenticateRequest{"APPLICATION", sharedSecret_});
  if (!answer) {
    log_.Error("Authentication failed", kv("error", answer.error()));
    return;
  }
  accessToken_ = std::move(answer->AccessToken);
}

// Only hands the token back; storing it is left to authenticateIfRequired, so a direct call does
// not change what GetVersions sends.
Result<AuthenticateResponse> HttpServiceProxy::Authenticate(const AuthenticateRequest& request) {
  // The request holds the shared secret and the answer the token: neither is logged.
  log_.Debug("enter", kv("func", "HttpServiceProxy.Authenticate"), kv("subject", request.Subject));
  auto answer = httpPost<AuthenticateResponse>(fmt::format("{}/authenticate", baseUrl_),
                                               {{"Content-Type", "application/json"}}, request, defaultTimeout_);
  log_.Debug("exit", kv("func", "HttpServiceProxy.Authenticate"), kv("ok", answer.has_value()));
  return answer;
}

Result<GetVersionsResponse> HttpServiceProxy::GetVersions() {
  log_.Debug("enter", kv("func", "HttpServiceProxy.GetVersions"));
  // Must come before the request is built, because the header copies accessToken_ as it is at that
  // moment.
  authenticateIfRequired();
  auto answer = httpGet<GetVersionsResponse>(fmt::format("{}/versions", baseUrl_),
                                             {{"Authorization", "Bearer " + accessToken_}}, defaultTimeout_);
  if (answer) {
    log_.Debug("exit", kv("func", "HttpServiceProxy.GetVersions"), kv("result", *answer));
  } else {
    log_.Debug("exit", kv("func", "HttpServiceProxy.GetVersions"), kv("error", answer.error()));
  }
  return answer;
}

// The template bodies can stand in this file, below their callers, because the members that call
// them are all defined here.
template <typename T>
Result<T> HttpServiceProxy::httpGet(const std::string& url, const Headers& headers, std::chrono::milliseconds timeout) {
  auto answer = https::send({https::Request::Method::Get, url, headers, {}, timeout});
  if (!answer) {
    const auto& [stage, error] = answer.error();
    // The stage changes only the log text; the caller gets the same error whichever step failed.
    switch (stage) {
      case https::Stage::Address:
        log_.Error("Failed to get URL", kv("url", url), kv("error", error));
        break;
      case https::Stage::Transport:
        log_.Error("Failed to send GET request", kv("url", url), kv("error", error));
        break;
      case https::Stage::Body:
        log_.Error("Failed to read body", kv("url", url), kv("error", error));
        break;
    }
    return std::unexpected(error);
  }
  // Redirects count as failures too: 299 goes on to the parser, while 302 gives "Status Code 302:
  // GET request failed".
  if (answer->status >= 300) {
    log_.Error(fmt::format("Server responded with HTTP status {}", answer->status), kv("url", url));
    return std::unexpected(HttpError{"GET request failed", answer->status}.error());
  }
  return parseJSON<T>(answer->body);
}

template <typename T, typename D>
Result<T> HttpServiceProxy::httpPost(const std::string& url, const Headers& headers, const D& data,
                                     std::chrono::milliseconds timeout) {
  // Encoding a record of texts cannot fail, so there is no "Failed to return JSON encoding" case.
  auto answer = https::send({https::Request::Method::Post, url, headers, toJson(data), timeout});
  if (!answer) {
    const auto& [stage, error] = answer.error();
    switch (stage) {
      case https::Stage::Address:
        log_.Error("Failed to get URL", kv("url", url), kv("error", error));
        break;
      case https::Stage::Transport:
        log_.Error("Failed to return HTTP request", kv("url", url), kv("error", error));
        break;
      case https::Stage::Body:
        log_.Error("Failed to read", kv("url", url), kv("error", error));
        break;
    }
    return std::unexpected(error);
  }
  // Unlike httpGet, this returns an error status without logging it; authenticateIfRequired logs
  // the error it receives.
  if (answer->status >= 300) return std::unexpected(HttpError{"POST request failed", answer->status}.error());
  return parseJSON<T>(answer->body);
}

template <typename T>
Result<T> HttpServiceProxy::parseJSON(std::string_view bytes) {
  // The parser's own message quotes the text around the fault, which may be a credential: the
  // error names the position only.
  Json parsed;
  try {
    // Malformed or empty input makes parse throw; the catch turns that into a Result, so callers
    // have one way of failing to handle.
    parsed = Json::parse(bytes);
  } catch (const Json::parse_error& e) {
    Error error{fmt::format("json: the answer is not valid JSON (byte {})", e.byte)};
    log_.Error("Failed to read", kv("error", error));
    return std::unexpected(error);
  }
  // Well-formed JSON can still fail to fit T, so decoding has its own error, logged here and
  // passed on.
  auto decoded = decodeJson<T>(parsed);
  if (!decoded) log_.Error("Failed to read", kv("error", decoded.error()));
  return decoded;
}

}  // namespace quorvel
