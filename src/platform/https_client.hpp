// One HTTPS exchange (libcurl on Linux, Winsock and Schannel on Windows): the peer's certificate
// and host name are always verified against the system's certificate authorities (plus those of
// QUORVEL_EXTRA_CA_FILE when set) before anything is sent, only https addresses are accepted,
// redirects are not followed, and one deadline covers the whole exchange. Header values (which may
// carry credentials) never reach an error text.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "common/error.hpp"

namespace quorvel::https {

// The largest answer body accepted unless the request asks for another limit.
inline constexpr std::size_t kMaxAnswerBytes = 1 << 20;

// The environment setting naming a PEM file of further certificate authorities to trust besides
// the system's own (tests use it for their local stand-ins). A file that cannot be read is an error.
inline constexpr const char* kExtraCaFileVariable = "QUORVEL_EXTRA_CA_FILE";

struct Request {
  enum class Method { Get, Post };
  Method method = Method::Get;
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // sent with POST only
  std::chrono::milliseconds timeout{0};
  // Answers whose body is larger than this are refused.
  std::size_t maxAnswerBytes = kMaxAnswerBytes;
};

struct Answer {
  int status = 0;
  std::string body;
};

// Where an exchange failed: the address could not be used, the request could not be sent or no
// answer came (connection, TLS, deadline), or the answer's body could not be read in full.
enum class Stage { Address, Transport, Body };

struct Failure {
  Stage stage;
  Error error;
};

std::expected<Answer, Failure> send(const Request& request);

}  // namespace quorvel::https
