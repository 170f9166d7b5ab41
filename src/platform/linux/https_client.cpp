/*
 * Sends one HTTPS request through libcurl and gathers the answer in memory. The address is parsed
 * and its scheme checked before a transfer is set up. While the transfer runs, libcurl calls back
 * to collect the body and, when configured, to add certificate authorities; both callbacks share
 * one Exchange, whose flags later explain why the transfer stopped. Failures carry the stage at
 * which they happened.
 */
#include "platform/https_client.hpp"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <cstdlib>
#include <memory>
#include <mutex>

namespace quorvel::https {
namespace {

// Threads may send at the same time, so the global setup runs under call_once before other libcurl
// use here.
void initialiseOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// State of one transfer. A callback can only hand libcurl a return value, so the real cause of a
// stop is kept here for send to report.
struct Exchange {
  std::size_t maxBytes = kMaxAnswerBytes;
  std::string body;
  bool tooLarge = false;
  std::string extraCaFile;
  bool extraCaFailed = false;
};

size_t collectBody(char* data, size_t size, size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  size_t bytes = size * count;
  // A chunk that would pass the limit is refused whole: with a limit of 100 and 90 bytes held, 10
  // more fit but 20 stop the transfer.
  if (exchange->body.size() + bytes > exchange->maxBytes) {
    exchange->tooLarge = true;
    return 0;  // makes libcurl stop with a write error
  }
  exchange->body.append(data, bytes);
  return bytes;
}

// Adds the extra certificate authorities to the store that libcurl has already filled with the
// system's own, so both are trusted.
CURLcode addExtraAuthorities(CURL*, void* sslContext, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
  if (store == nullptr || X509_STORE_load_file(store, exchange->extraCaFile.c_str()) != 1) {
    exchange->extraCaFailed = true;
    // An error code here ends the connection attempt, so a configured file that cannot be loaded
    // is not silently ignored.
    return CURLE_SSL_CACERT_BADFILE;
  }
  return CURLE_OK;
}

std::unexpected<Failure> failure(Stage stage, std::string message) {
  return std::unexpected(Failure{stage, Error{std::move(message)}});
}

}  // namespace

std::expected<Answer, Failure> send(const Request& request) {
  initialiseOnce();

  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
  if (!url) return failure(Stage::Address, "out of memory");
  if (CURLUcode rc = curl_url_set(url.get(), CURLUPART_URL, request.url.c_str(), 0); rc != CURLUE_OK) {
    return failure(Stage::Address, fmt::format("invalid address '{}': {}", request.url, curl_url_strerror(rc)));
  }
  char* scheme = nullptr;
  curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0);
  std::string schemeText = scheme ? scheme : "";
  curl_free(scheme);
  if (schemeText != "https") {
    return failure(Stage::Address, fmt::format("invalid address '{}': only https is allowed", request.url));
  }

  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return failure(Stage::Transport, "cannot start an HTTP request");
  CURL* h = curl.get();

  Exchange exchange;
  exchange.maxBytes = request.maxAnswerBytes;
  char errorText[CURL_ERROR_SIZE] = {0};
  // The handle uses this parsed address during the transfer. It is declared before the handle and
  // therefore freed after it.
  curl_easy_setopt(h, CURLOPT_CURLU, url.get());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  // Redirects are not followed; a 3xx status comes back to the caller as an ordinary answer.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps libcurl from using signals for timeouts, which would disturb a program with several
  // threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collectBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &exchange);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  // The value 2 requires the certificate to match the host name.
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  // An empty variable counts as unset, leaving only the default authorities.
  if (const char* extra = std::getenv(kExtraCaFileVariable); extra != nullptr && *extra != '\0') {
    exchange.extraCaFile = extra;
    curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, addExtraAuthorities);
    curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, &exchange);
  }

  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, curl_slist_free_all);
  for (const auto& [name, value] : request.headers) {
    std::string line = name + ": " + value;
    // On failure the old list is untouched and still owned by headers. On success the returned
    // head may be the same pointer, so ownership is released before the reset, which would
    // otherwise free the list it is about to hold.
    curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
    if (grown == nullptr) return failure(Stage::Transport, "out of memory");
    (void)headers.release();
    headers.reset(grown);
  }
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());

  if (request.method == Request::Method::Post) {
    // The explicit size lets a body contain zero bytes. libcurl does not copy the body, so the
    // request must stay unchanged until the transfer ends.
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.c_str());
  } else {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  }

  CURLcode rc = curl_easy_perform(h);
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  if (rc != CURLE_OK) {
    // Once a status line has arrived, what failed was the reading of the body.
    Stage stage = status > 0 ? Stage::Body : Stage::Transport;
    // Checked first, because libcurl itself would report only a write error.
    if (exchange.tooLarge) return failure(Stage::Body, fmt::format("answer larger than {} bytes", exchange.maxBytes));
    if (exchange.extraCaFailed) {
      return failure(stage, fmt::format("cannot load the certificate authorities of {} ({})", kExtraCaFileVariable,
                                        exchange.extraCaFile));
    }
    return failure(stage, errorText[0] != '\0' ? std::string(errorText) : std::string(curl_easy_strerror(rc)));
  }
  // Any HTTP status counts as an answer, so a 404 or 500 is not a Failure.
  return Answer{static_cast<int>(status), std::move(exchange.body)};
}

}  // namespace quorvel::https
