// HTTPS over Winsock and Schannel. Schannel only runs the TLS handshake and the record layer: it is
// told not to judge the server's certificate (manual validation), and the certificate is then
// checked here with the system's chain engine (the system's roots, or those of
// QUORVEL_EXTRA_CA_FILE) and the SSL policy for the host name, before a single byte of the request
// is encrypted. HTTP/1.1 is spoken by hand: one request per connection, Connection: close.
#define SECURITY_WIN32
#define SCHANNEL_USE_BLACKLISTS
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <subauth.h>
#include <wincrypt.h>
#include <schannel.h>
#include <security.h>
#include <sspi.h>

#include "platform/https_client.hpp"

#include "platform/windows/win32.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string_view>

namespace quorvel::https {
namespace {

using platform::win32::narrow;
using platform::win32::wide;

using Clock = std::chrono::steady_clock;

// The status line and headers of an answer (and of each chunk's size line and trailer) are
// refused beyond these sizes.
constexpr std::size_t kMaxHeaderBytes = 64 * 1024;
// Counted without the closing CRLF, and applied by line() to each size line and each trailer field
// on its own. The trailer as a whole is held to kMaxHeaderBytes instead.
constexpr std::size_t kMaxChunkLineBytes = 1024;
// Interim (1xx) answers skipped before the final one.
constexpr int kMaxInterimAnswers = 8;

// The result converts to a std::expected with any value type whose error is a Failure, so
// functions returning different things can all end with it.
std::unexpected<Failure> failure(Stage stage, std::string message) {
  return std::unexpected(Failure{stage, Error{std::move(message)}});
}

// The system's text for an error code (Winsock, SSPI and certificate codes alike).
std::string systemText(DWORD code) {
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the function allocates the text itself and writes its
  // address here, hence the cast of a pointer to the pointer below. The buffer must go back
  // through LocalFree.
  wchar_t* text = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                     code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = length > 0 ? narrow(std::wstring_view(text, length)) : std::string();
  if (text != nullptr) LocalFree(text);
  // System messages end in a full stop and a line break. They are cut so that the code can follow
  // on the same line: "Access is denied." with its CRLF becomes "Access is denied (0x00000005)".
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ' ||
                              message.back() == '.')) {
    message.pop_back();
  }
  return message.empty() ? fmt::format("error 0x{:08x}", code) : fmt::format("{} (0x{:08x})", message, code);
}

// Must run before getaddrinfo and the socket calls in connectTo. Threads that arrive together wait
// in call_once until the first has finished, and later calls do nothing.
void startWinsockOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  });
}

// Comparing the sizes first is what allows std::equal to take only the start of the second range.
// The unsigned char parameters keep bytes from 0x80 up within what std::tolower accepts; a
// negative char would be undefined.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

// Strips spaces and tabs only, the blanks HTTP allows around a field's value. The result points
// into the caller's text and is valid only as long as that text is.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// ---- The address ----

struct Address {
  std::string host;      // without the brackets of an IPv6 address
  std::string hostField;  // as the Host header gives it
  // Kept as text because getaddrinfo takes the service as a string; parseAddress replaces it only
  // when the address names a port.
  std::string port = "443";
  std::string target;  // path and query, at least "/"
};

std::expected<Address, Failure> parseAddress(const std::string& url) {
  auto invalid = [&](std::string_view why) { return failure(Stage::Address, fmt::format("invalid address '{}': {}", url, why)); };
  // The target and the host are copied into the request's text as they are, so a space or line
  // break here would split the request line or add a header. Bytes from 0x80 up are let through.
  for (unsigned char c : url) {
    if (c <= 0x20 || c == 0x7f) return invalid("it holds spaces or control characters");
  }
  const auto schemeEnd = url.find("://");
  if (schemeEnd == std::string::npos) return invalid("no scheme");
  if (!equalsIgnoringCase(std::string_view(url).substr(0, schemeEnd), "https")) return invalid("only https is allowed");

  std::string_view rest = std::string_view(url).substr(schemeEnd + 3);
  const auto authorityEnd = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, authorityEnd);
  std::string_view target = authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);
  // A fragment is meant for the client alone and is not sent to the server.
  if (const auto fragment = target.find('#'); fragment != std::string_view::npos) target = target.substr(0, fragment);
  if (authority.find('@') != std::string_view::npos) return invalid("credentials in the address are not allowed");

  Address address;
  std::string_view port;
  // In "[::1]:8443" the colons inside the brackets belong to the host, so the port is looked for
  // only after the closing bracket. The host is kept as "::1", the form that name resolution
  // takes.
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return invalid("unclosed IPv6 address");
    address.host = std::string(authority.substr(1, close - 1));
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (!after.starts_with(':')) return invalid("bad port");
      port = after.substr(1);
    }
  } else {
    // Without brackets the first colon starts the port, so a bare IPv6 address does not get
    // through: "::1" leaves an empty host, and "2001:db8::1" leaves the port "db8::1", which is
    // not a number.
    const auto colon = authority.find(':');
    address.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
  }
  if (address.host.empty()) return invalid("no host name");
  // An empty port, as in "example.org:", keeps 443. The check of `end` refuses trailing characters
  // such as "80x", and writing the number back as text turns "0443" into "443", so the comparison
  // for hostField below sees the default port.
  if (!port.empty()) {
    unsigned number = 0;
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), number);
    if (ec != std::errc() || end != port.data() + port.size() || number == 0 || number > 65535) {
      return invalid("bad port");
    }
    address.port = std::to_string(number);
  }
  // The Host header needs the brackets again for an IPv6 address, and names the port only when it
  // is not the default of https.
  address.hostField = authority.starts_with('[') ? "[" + address.host + "]" : address.host;
  if (address.port != "443") address.hostField += ":" + address.port;
  // A request line needs a path: an empty target becomes "/", and a query straight after the host
  // gets a "/" in front.
  address.target = target.empty() ? "/" : target.starts_with('?') ? "/" + std::string(target) : std::string(target);
  return address;
}

// ---- The deadline ----

class Deadline {
 public:
  // A timeout of zero or less means no deadline at all. Otherwise the time runs from construction,
  // on the steady clock, so setting the system's clock does not move it.
  explicit Deadline(std::chrono::milliseconds timeout)
      : timeout_(timeout), end_(timeout.count() > 0 ? std::optional(Clock::now() + timeout) : std::nullopt) {}

  bool passed() const { return end_ && Clock::now() >= *end_; }
  // What is left of it for select(), or null when there is no deadline.
  timeval* remaining(timeval& storage) const {
    // A null timeval makes select() wait without limit. Otherwise the result points at the
    // caller's `storage`, which must live until select() has returned.
    if (!end_) return nullptr;
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(*end_ - Clock::now());
    // A deadline already passed becomes a wait of zero, so select() looks once and returns; a
    // negative time would not be a valid timeval.
    if (left.count() < 0) left = std::chrono::microseconds(0);
    // Whole seconds and the rest: 1,500,000 microseconds left become 1 s and 500,000 us.
    storage.tv_sec = static_cast<long>(left.count() / 1'000'000);
    storage.tv_usec = static_cast<long>(left.count() % 1'000'000);
    return &storage;
  }
  std::string text() const { return fmt::format("the exchange took longer than {} ms", timeout_.count()); }

 private:
  std::chrono::milliseconds timeout_;
  std::optional<Clock::time_point> end_;
};

// ---- The connection ----

class Socket {
 public:
  Socket() = default;
  explicit Socket(SOCKET s) : socket_(s) {}
  ~Socket() {
    if (socket_ != INVALID_SOCKET) closesocket(socket_);
  }
  // The moved-from object is left with INVALID_SOCKET, so exactly one object closes the handle.
  Socket(Socket&& other) noexcept : socket_(std::exchange(other.socket_, INVALID_SOCKET)) {}
  Socket& operator=(Socket&& other) noexcept {
    // Without this test, assigning an object to itself would close the socket and then keep its
    // dead handle.
    if (this != &other) {
      if (socket_ != INVALID_SOCKET) closesocket(socket_);
      socket_ = std::exchange(other.socket_, INVALID_SOCKET);
    }
    return *this;
  }
  SOCKET get() const { return socket_; }

 private:
  SOCKET socket_ = INVALID_SOCKET;
};

// Waits until the socket can be read (or written); false with the reason when it cannot.
Result<void> waitFor(SOCKET s, bool writing, const Deadline& deadline) {
  // Two sets are needed because select() overwrites each one with the sockets it found in that
  // state.
  fd_set ready;
  fd_set broken;
  FD_ZERO(&ready);
  FD_ZERO(&broken);
  FD_SET(s, &ready);
  // Winsock reports a failed non-blocking connect in the exception set, not the writable one.
  // Without this set such a failure would go unnoticed until the deadline, or for ever without
  // one.
  FD_SET(s, &broken);
  timeval storage{};
  // Winsock ignores the first argument. A count above zero may also come from the exception set,
  // so success here only means that the next call on the socket will not have to wait; that call
  // or SO_ERROR gives the outcome.
  const int count = select(0, writing ? nullptr : &ready, writing ? &ready : nullptr, &broken, deadline.remaining(storage));
  if (count == SOCKET_ERROR) return fail("{}", systemText(static_cast<DWORD>(WSAGetLastError())));
  if (count == 0) return fail("{}", deadline.text());
  return {};
}

// Tries the resolved addresses one after another, in the order the resolver gave them, until one
// accepts. A failure of one address is only remembered in lastError, and the last one is reported
// when none is left; a passed deadline ends the whole search.
std::expected<Socket, Failure> connectTo(const Address& address, const Deadline& deadline) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* found = nullptr;
  if (int rc = getaddrinfo(address.host.c_str(), address.port.c_str(), &hints, &found); rc != 0) {
    return failure(Stage::Transport, fmt::format("cannot resolve {}: {}", address.host, systemText(static_cast<DWORD>(rc))));
  }
  // Owns the resolver's list, so that every return below frees it; the loop walks it through the
  // raw pointer.
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> addresses(found, freeaddrinfo);

  std::string lastError = "no address";
  for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
    if (deadline.passed()) return failure(Stage::Transport, deadline.text());
    // The handle is not inheritable, so a child process started during the exchange cannot hold
    // the connection open. Leaving the loop's body by `continue` closes this socket before the
    // next address is tried.
    Socket s(WSASocketW(entry->ai_family, entry->ai_socktype, entry->ai_protocol, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT));
    if (s.get() == INVALID_SOCKET) {
      lastError = systemText(static_cast<DWORD>(WSAGetLastError()));
      continue;
    }
    // Set before connect(), so that connecting, sending and receiving all return at once with
    // WSAEWOULDBLOCK and the waiting happens in waitFor(), where the deadline applies.
    u_long nonBlocking = 1;
    if (ioctlsocket(s.get(), FIONBIO, &nonBlocking) != 0) {
      lastError = systemText(static_cast<DWORD>(WSAGetLastError()));
      continue;
    }
    if (connect(s.get(), entry->ai_addr, static_cast<int>(entry->ai_addrlen)) == 0) return s;
    // WSAEWOULDBLOCK is the usual answer of a non-blocking connect and means that it is under way;
    // any other code is a failure of this address.
    if (int code = WSAGetLastError(); code != WSAEWOULDBLOCK) {
      lastError = systemText(static_cast<DWORD>(code));
      continue;
    }
    if (auto ready = waitFor(s.get(), true, deadline); !ready) {
      // A timeout and a failed select() both come back as an error. Only the timeout ends the
      // search, since no time is left for another address.
      if (deadline.passed()) return failure(Stage::Transport, deadline.text());
      lastError = ready.error().message;
      continue;
    }
    // The wait also ends when the connection was refused. SO_ERROR holds the outcome of the
    // attempt: 0 when connected, else the Winsock code.
    int code = 0;
    int size = sizeof(code);
    if (getsockopt(s.get(), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&code), &size) != 0) {
      code = WSAGetLastError();
    }
    if (code == 0) return s;
    lastError = systemText(static_cast<DWORD>(code));
  }
  return failure(Stage::Transport, fmt::format("cannot connect to {} port {}: {}", address.host, address.port, lastError));
}

// Sends all of the bytes before the deadline.
Result<void> sendAll(SOCKET s, const char* data, std::size_t size, const Deadline& deadline) {
  // send() may take fewer bytes than offered, so the loop moves on by what was really taken. The
  // limit of 1 MiB a call keeps the length within an int.
  while (size > 0) {
    const int chunk = static_cast<int>(std::min<std::size_t>(size, 1 << 20));
    // The leading "::" picks Winsock's function; a plain send would find this namespace's own
    // send(const Request&).
    const int sent = ::send(s, data, chunk, 0);
    if (sent == SOCKET_ERROR) {
      const int code = WSAGetLastError();
      if (code != WSAEWOULDBLOCK) return fail("cannot send: {}", systemText(static_cast<DWORD>(code)));
      if (auto ready = waitFor(s, true, deadline); !ready) return ready;
      continue;
    }
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return {};
}

// Receives what is there (at most `room` bytes) before the deadline; 0 when the peer closed.
Result<std::size_t> receiveSome(SOCKET s, char* into, std::size_t room, const Deadline& deadline) {
  // Receives first and waits only when nothing is there, so bytes that have already arrived cost
  // no call of select(). After a wait the loop tries again, since readiness alone delivers
  // nothing.
  for (;;) {
    const int got = ::recv(s, into, static_cast<int>(std::min<std::size_t>(room, 1 << 20)), 0);
    if (got >= 0) return static_cast<std::size_t>(got);
    const int code = WSAGetLastError();
    if (code != WSAEWOULDBLOCK) return fail("cannot receive: {}", systemText(static_cast<DWORD>(code)));
    if (auto ready = waitFor(s, false, deadline); !ready) return std::unexpected(ready.error());
  }
}

// ---- The certificate authorities ----

struct StoreDeleter {
  void operator()(void* store) const { CertCloseStore(static_cast<HCERTSTORE>(store), 0); }
};
using Store = std::unique_ptr<void, StoreDeleter>;

// A memory store with every certificate of the PEM file named by QUORVEL_EXTRA_CA_FILE, or null
// when the setting is not given. A file that cannot be read, or that holds no certificate or a
// broken one, is an error.
std::expected<Store, Failure> extraAuthorities() {
  // Read from the process's environment block, which the C runtime's _putenv also writes.
  const std::wstring name = wide(kExtraCaFileVariable);
  std::wstring setting(MAX_PATH, L'\0');
  DWORD length = GetEnvironmentVariableW(name.c_str(), setting.data(), static_cast<DWORD>(setting.size()));
  // When the buffer is too small the function returns the size needed, including the terminating
  // zero; when it fits, the length without it. A value of 300 characters therefore answers 301 at
  // first, and 300 once the buffer holds 301.
  if (length >= setting.size()) {
    setting.resize(length);
    length = GetEnvironmentVariableW(name.c_str(), setting.data(), static_cast<DWORD>(setting.size()));
  }
  // Zero means that the variable is unset or empty, and both count as no extra authorities. A
  // length that still does not fit means the value grew between the two calls.
  if (length == 0 || length >= setting.size()) return Store();
  setting.resize(length);
  const std::filesystem::path file(setting);
  auto unusable = [&] {
    return failure(Stage::Transport, fmt::format("cannot load the certificate authorities of {} ({})",
                                                 kExtraCaFileVariable, narrow(file.wstring())));
  };
  // A file of certificate authorities is small; a larger one is not one.
  constexpr std::uintmax_t kMaxFileBytes = 4 << 20;
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(file, error);
  if (error || size > kMaxFileBytes) return unusable();
  std::ifstream in(file, std::ios::binary);
  std::string pem(static_cast<std::size_t>(size), '\0');
  // Reads exactly the size found above; a file that has become shorter since then makes the read
  // fail and is reported as unusable.
  if (!in || !in.read(pem.data(), static_cast<std::streamsize>(pem.size()))) return unusable();

  Store store(CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr));
  if (!store) return unusable();
  constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
  constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
  std::size_t count = 0;
  // Text before, between and after the blocks is skipped, so a bundle may carry remarks. Each turn
  // continues behind the last end marker, and one bad block refuses the whole file rather than
  // leaving out an authority unnoticed.
  for (std::size_t at = pem.find(kBegin); at != std::string::npos; at = pem.find(kBegin, at)) {
    const std::size_t end = pem.find(kEnd, at);
    if (end == std::string::npos) return unusable();
    // The block keeps both marker lines, because CRYPT_STRING_BASE64HEADER expects them around the
    // Base64 text.
    const std::string_view block(pem.data() + at, end + kEnd.size() - at);
    // The first call, without a buffer, asks for the size; the second decodes and sets it to the
    // number of bytes written, which is the length given to the store.
    DWORD size = 0;
    if (!CryptStringToBinaryA(block.data(), static_cast<DWORD>(block.size()), CRYPT_STRING_BASE64HEADER, nullptr, &size,
                              nullptr, nullptr)) {
      return unusable();
    }
    std::vector<BYTE> der(size);
    if (!CryptStringToBinaryA(block.data(), static_cast<DWORD>(block.size()), CRYPT_STRING_BASE64HEADER, der.data(),
                              &size, nullptr, nullptr) ||
        !CertAddEncodedCertificateToStore(static_cast<HCERTSTORE>(store.get()), X509_ASN_ENCODING, der.data(), size,
                                          CERT_STORE_ADD_ALWAYS, nullptr)) {
      return unusable();
    }
    ++count;
    at = end + kEnd.size();
  }
  // A setting that adds nothing is treated as a mistake, so that it shows up here and not later as
  // an untrusted server.
  if (count == 0) return unusable();
  return store;
}

// Builds the chain of the server's certificate with the engine and checks it with the SSL policy
// for the host name: 0 when it holds, else the reason's code.
DWORD verifyChain(HCERTCHAINENGINE engine, PCCERT_CONTEXT certificate, const std::wstring& host) {
  LPSTR usages[] = {const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH), const_cast<LPSTR>(szOID_SERVER_GATED_CRYPTO),
                    const_cast<LPSTR>(szOID_SGC_NETSCAPE)};
  CERT_CHAIN_PARA chainPara{};
  chainPara.cbSize = sizeof(chainPara);
  // With OR a certificate fits when it allows any one of the listed usages; with AND it would have
  // to allow all three.
  chainPara.RequestedUsage.dwType = USAGE_MATCH_TYPE_OR;
  chainPara.RequestedUsage.Usage.cUsageIdentifier = static_cast<DWORD>(std::size(usages));
  chainPara.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
  PCCERT_CHAIN_CONTEXT chain = nullptr;
  // The intermediate certificates the server sent come with its certificate's store.
  if (!CertGetCertificateChain(engine, certificate, nullptr, certificate->hCertStore, &chainPara, 0, nullptr, &chain)) {
    return GetLastError();
  }
  SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
  ssl.cbSize = sizeof(ssl);
  ssl.dwAuthType = AUTHTYPE_SERVER;
  ssl.fdwChecks = 0;
  // The policy structure only borrows this pointer, so `host` must stay alive until the policy
  // check below has returned.
  ssl.pwszServerName = const_cast<wchar_t*>(host.c_str());
  CERT_CHAIN_POLICY_PARA policyPara{};
  policyPara.cbSize = sizeof(policyPara);
  policyPara.pvExtraPolicyPara = &ssl;
  CERT_CHAIN_POLICY_STATUS status{};
  status.cbSize = sizeof(status);
  // The return value only says whether the check could be carried out; the verdict itself is in
  // status.dwError. Both have to be looked at, since a failed call leaves the status at its
  // initial 0, which would read as success.
  const BOOL checked = CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policyPara, &status);
  DWORD code = !checked ? GetLastError() : status.dwError;
  // The chain itself must be whole and free of faults too: some implementations of the policy
  // (Wine's) let a chain that ends short of any trusted root pass.
  const DWORD faults = chain->TrustStatus.dwErrorStatus;
  if (code == 0 && faults != CERT_TRUST_NO_ERROR) {
    // Several faults can be set at once, and the first match is the one reported: a chain that is
    // both expired and without a trusted root gives CERT_E_UNTRUSTEDROOT. A fault not listed still
    // gives a non-zero code, so it cannot pass as success.
    code = (faults & (CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_PARTIAL_CHAIN)) != 0 ? CERT_E_UNTRUSTEDROOT
           : (faults & CERT_TRUST_IS_NOT_TIME_VALID) != 0                             ? CERT_E_EXPIRED
           : (faults & CERT_TRUST_IS_NOT_VALID_FOR_USAGE) != 0                        ? CERT_E_WRONG_USAGE
           : (faults & CERT_TRUST_IS_REVOKED) != 0                                    ? CRYPT_E_REVOKED
                                                                                      : CERT_E_CHAINING;
  }
  CertFreeCertificateChain(chain);
  return code;
}

// The server's certificate must chain to one of the system's roots or to one of the extra
// authorities, and name the host.
Result<void> verifyServer(PCCERT_CONTEXT certificate, const std::string& host, HCERTSTORE extra) {
  const std::wstring name = wide(host);
  // A null engine is the system's default one, with the system's roots.
  DWORD code = verifyChain(nullptr, certificate, name);
  // The extra authorities add to the system's roots: they are asked only after the first check has
  // failed, whatever the reason. As hExclusiveRoot they are the only roots of the second engine,
  // and its verdict replaces the first, so the error reported is then the second one.
  if (code != 0 && extra != nullptr) {
    CERT_CHAIN_ENGINE_CONFIG config{};
    config.cbSize = sizeof(config);
    config.hExclusiveRoot = extra;
    HCERTCHAINENGINE engine = nullptr;
    BOOL created = CertCreateCertificateChainEngine(&config, &engine);
    if (!created) {
      // The description as it was before dwExclusiveFlags, the one size some systems (Wine) know
      // with an exclusive root.
      config.cbSize = offsetof(CERT_CHAIN_ENGINE_CONFIG, dwExclusiveFlags);
      created = CertCreateCertificateChainEngine(&config, &engine);
    }
    if (!created) {
      return fail("cannot check the server's certificate: {}", systemText(GetLastError()));
    }
    code = verifyChain(engine, certificate, name);
    CertFreeCertificateChainEngine(engine);
  }
  if (code != 0) return fail("the server's certificate is not valid for {}: {}", host, systemText(code));
  return {};
}

// ---- TLS ----

struct ContextBuffer {
  // Frees the tokens that Schannel allocates under ISC_REQ_ALLOCATE_MEMORY; they must not go to
  // delete or free().
  void operator()(void* buffer) const { FreeContextBuffer(buffer); }
};

// One TLS connection over a socket it does not own; the socket and the deadline must both outlive
// it. handshake() has to succeed before any other method is used. Encrypted bytes wait in
// incoming_, which negotiate() and read() share: what one leaves there, the other continues with.
class TlsSession {
 public:
  TlsSession(SOCKET s, const Deadline& deadline) : socket_(s), deadline_(deadline) {}
  ~TlsSession() {
    // The flags keep the destructor from releasing handles that were never made, as after a failed
    // start. The context goes first because it was built on the credentials.
    if (haveContext_) DeleteSecurityContext(&context_);
    if (haveCredentials_) FreeCredentialsHandle(&credentials_);
  }
  TlsSession(const TlsSession&) = delete;
  TlsSession& operator=(const TlsSession&) = delete;

  Result<void> handshake(const std::string& host) {
    if (auto acquired = acquireCredentials(); !acquired) return acquired;
    // Kept as a member because read() may have to enter negotiate() again later, and each step
    // passes the name to Schannel.
    host_ = wide(host);
    return negotiate(true);
  }

  // The caller owns the certificate returned and must release it with CertFreeCertificateContext,
  // as send() does.
  Result<PCCERT_CONTEXT> serverCertificate() {
    PCCERT_CONTEXT certificate = nullptr;
    SECURITY_STATUS status = QueryContextAttributesW(&context_, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &certificate);
    if (status != SEC_E_OK || certificate == nullptr) {
      return fail("the server sent no certificate: {}", systemText(static_cast<DWORD>(status)));
    }
    return certificate;
  }

  Result<void> write(std::string_view data) {
    // The sizes depend on the cipher agreed on, so they can be asked for only after the handshake.
    SecPkgContext_StreamSizes sizes{};
    if (SECURITY_STATUS status = QueryContextAttributesW(&context_, SECPKG_ATTR_STREAM_SIZES, &sizes); status != SEC_E_OK) {
      return fail("TLS: {}", systemText(static_cast<DWORD>(status)));
    }
    // Room for one whole record, laid out as header, data, trailer. EncryptMessage works in place
    // on these three parts, so the text is copied in behind the space for the header.
    std::vector<char> record(sizes.cbHeader + sizes.cbMaximumMessage + sizes.cbTrailer);
    while (!data.empty()) {
      // One record for each part: with a maximum of 16384 bytes, a request of 40000 goes out as
      // 16384, 16384 and 7232.
      const std::size_t part = std::min<std::size_t>(data.size(), sizes.cbMaximumMessage);
      std::memcpy(record.data() + sizes.cbHeader, data.data(), part);
      SecBuffer buffers[4] = {
          {sizes.cbHeader, SECBUFFER_STREAM_HEADER, record.data()},
          {static_cast<unsigned long>(part), SECBUFFER_DATA, record.data() + sizes.cbHeader},
          {sizes.cbTrailer, SECBUFFER_STREAM_TRAILER, record.data() + sizes.cbHeader + part},
          {0, SECBUFFER_EMPTY, nullptr},
      };
      SecBufferDesc message{SECBUFFER_VERSION, 4, buffers};
      if (SECURITY_STATUS status = EncryptMessage(&context_, 0, &message, 0); status != SEC_E_OK) {
        return fail("TLS: {}", systemText(static_cast<DWORD>(status)));
      }
      // Encryption sets the real lengths, and the trailer may come out shorter than the room kept
      // for it. Sending the full room would put stray bytes between records.
      const std::size_t total = buffers[0].cbBuffer + buffers[1].cbBuffer + buffers[2].cbBuffer;
      if (auto sent = sendAll(socket_, record.data(), total, deadline_); !sent) return sent;
      data.remove_prefix(part);
    }
    return {};
  }

  // Appends what arrives next to `into`; false when the peer has closed the connection (with a
  // TLS close, see closedCleanly(), or without).
  Result<bool> read(std::string& into) {
    for (;;) {
      // Once the server has sent its TLS close, every later call answers false without touching
      // the socket.
      if (cleanClose_) return false;
      // What is already here is decrypted before anything is received: the handshake or an earlier
      // read may have left whole records, and waiting for more first could wait for bytes that
      // never come.
      if (!incoming_.empty()) {
        // DecryptMessage takes the received bytes in the first buffer, decrypts them in place and
        // relabels the four buffers as header, data, trailer and extra. Their order is not relied
        // on: the loop below goes by type.
        SecBuffer buffers[4] = {
            {static_cast<unsigned long>(incoming_.size()), SECBUFFER_DATA, incoming_.data()},
            {0, SECBUFFER_EMPTY, nullptr},
            {0, SECBUFFER_EMPTY, nullptr},
            {0, SECBUFFER_EMPTY, nullptr},
        };
        SecBufferDesc message{SECBUFFER_VERSION, 4, buffers};
        const SECURITY_STATUS status = DecryptMessage(&context_, &message, 0, nullptr);
        if (status == SEC_E_OK || status == SEC_I_RENEGOTIATE || status == SEC_I_CONTEXT_EXPIRED) {
          std::string extra;
          bool produced = false;
          for (const SecBuffer& buffer : buffers) {
            if (buffer.BufferType == SECBUFFER_DATA && buffer.cbBuffer > 0) {
              into.append(static_cast<const char*>(buffer.pvBuffer), buffer.cbBuffer);
              produced = true;
            } else if (buffer.BufferType == SECBUFFER_EXTRA && buffer.cbBuffer > 0) {
              // The extra bytes are the start of the next record and lie at the very end of
              // incoming_, so the count alone locates them. They go through a separate string
              // because a vector may not be assigned from its own elements.
              extra.assign(incoming_.end() - buffer.cbBuffer, incoming_.end());
            }
          }
          // Must come before negotiate() below, which takes its input from incoming_ and would
          // otherwise be given the record just decrypted.
          incoming_.assign(extra.begin(), extra.end());
          if (status == SEC_I_CONTEXT_EXPIRED) {
            cleanClose_ = true;
            // Data that came along with the close is handed over first; the next call then answers
            // false.
            return produced;
          }
          if (status == SEC_I_RENEGOTIATE) {
            // TLS 1.3 messages after the handshake (session tickets): handed back to the handshake.
            if (auto again = negotiate(false); !again) return std::unexpected(again.error());
          }
          if (produced) return true;
          // The record held no data for the caller, as with a session ticket. Returning true here
          // would promise bytes that were not added.
          continue;
        }
        // An incomplete record is no failure: incoming_ stays as it is, and decryption is tried
        // again with more bytes behind it.
        if (status != SEC_E_INCOMPLETE_MESSAGE) return fail("TLS: {}", systemText(static_cast<DWORD>(status)));
      }
      if (auto more = receiveMore(); !more) {
        return std::unexpected(more.error());
      } else if (!*more) {
        // The connection ended without a TLS close. cleanClose_ stays false, which is how
        // bodyUntilClose() tells a cut answer from a whole one.
        return false;
      }
    }
  }

  bool closedCleanly() const { return cleanClose_; }

 private:
  Result<void> acquireCredentials() {
    // Schannel is told not to judge the server's certificate: verifyServer() does, against the
    // trusted authorities this program chooses.
    constexpr DWORD kFlags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS | SCH_USE_STRONG_CRYPTO;
    // This description lists the versions to refuse, so TLS 1.2 and whatever newer versions the
    // system offers remain. The older description further down works the other way round and lists
    // what is enabled.
    TLS_PARAMETERS parameters{};
    parameters.grbitDisabledProtocols =
        SP_PROT_SSL2_CLIENT | SP_PROT_SSL3_CLIENT | SP_PROT_TLS1_0_CLIENT | SP_PROT_TLS1_1_CLIENT;
    SCH_CREDENTIALS current{};
    current.dwVersion = SCH_CREDENTIALS_VERSION;
    current.dwFlags = kFlags;
    current.cTlsParameters = 1;
    current.pTlsParameters = &parameters;
    TimeStamp expiry;
    SECURITY_STATUS status = AcquireCredentialsHandleW(nullptr, const_cast<wchar_t*>(UNISP_NAME_W), SECPKG_CRED_OUTBOUND,
                                                       nullptr, &current, nullptr, nullptr, &credentials_, &expiry);
    if (status != SEC_E_OK) {
      // Systems whose Schannel predates SCH_CREDENTIALS take the older description (TLS 1.2).
      SCHANNEL_CRED older{};
      older.dwVersion = SCHANNEL_CRED_VERSION;
      older.grbitEnabledProtocols = SP_PROT_TLS1_2_CLIENT;
      older.dwFlags = kFlags;
      status = AcquireCredentialsHandleW(nullptr, const_cast<wchar_t*>(UNISP_NAME_W), SECPKG_CRED_OUTBOUND, nullptr,
                                         &older, nullptr, nullptr, &credentials_, &expiry);
    }
    if (status != SEC_E_OK) return fail("cannot start TLS: {}", systemText(static_cast<DWORD>(status)));
    haveCredentials_ = true;
    return {};
  }

  // Runs the handshake (from its start, or on with what is already in incoming_) until Schannel
  // says it is complete.
  Result<void> negotiate(bool start) {
    // ISC_REQ_ALLOCATE_MEMORY leaves the allocation of output tokens to Schannel, which is why
    // `output` starts with a null pointer. ISC_REQ_EXTENDED_ERROR lets a failed step still produce
    // a message for the server.
    constexpr ULONG kRequest = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT | ISC_REQ_CONFIDENTIALITY |
                               ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM | ISC_REQ_EXTENDED_ERROR;
    bool first = start;
    for (;;) {
      SecBuffer input[2] = {
          {static_cast<unsigned long>(incoming_.size()), SECBUFFER_TOKEN, incoming_.empty() ? nullptr : incoming_.data()},
          {0, SECBUFFER_EMPTY, nullptr},
      };
      SecBufferDesc inputDesc{SECBUFFER_VERSION, 2, input};
      SecBuffer output[1] = {{0, SECBUFFER_TOKEN, nullptr}};
      SecBufferDesc outputDesc{SECBUFFER_VERSION, 1, output};
      ULONG attributes = 0;
      TimeStamp expiry;
      // The first call has no context and no input and creates context_; later calls pass that
      // context in and feed it the server's bytes. With `start` false the existing context is used
      // from the first turn.
      const SECURITY_STATUS status = InitializeSecurityContextW(
          &credentials_, first ? nullptr : &context_, const_cast<wchar_t*>(host_.c_str()), kRequest, 0, 0,
          first ? nullptr : &inputDesc, 0, first ? &context_ : nullptr, &outputDesc, &attributes, &expiry);
      // Noted before the status is examined any further, so that the destructor also releases the
      // context of a handshake that fails halfway.
      if (first && !FAILED(status)) haveContext_ = true;
      std::unique_ptr<void, ContextBuffer> token(output[0].pvBuffer);
      first = false;

      // This has to be tested before FAILED(), since it is itself a failure code. Nothing was
      // consumed, so the same bytes are presented again with more behind them.
      if (status == SEC_E_INCOMPLETE_MESSAGE) {
        if (auto more = receiveMore(); !more) return std::unexpected(more.error());
        else if (!*more) return fail("the server closed the connection during the TLS handshake");
        continue;
      }
      // Sent before the failure check on purpose: a failed step may have produced a TLS alert that
      // tells the server why.
      if (output[0].cbBuffer > 0 && output[0].pvBuffer != nullptr) {
        if (auto sent = sendAll(socket_, static_cast<const char*>(output[0].pvBuffer), output[0].cbBuffer, deadline_);
            !sent) {
          return sent;
        }
      }
      if (FAILED(status)) return fail("TLS handshake failed: {}", systemText(static_cast<DWORD>(status)));
      if (status == SEC_I_INCOMPLETE_CREDENTIALS) {
        // The server asked for a client certificate: go on without one.
        continue;
      }
      // What the server sent beyond the handshake message just read stays for the next step.
      std::string extra;
      if (input[1].BufferType == SECBUFFER_EXTRA && input[1].cbBuffer > 0) {
        // Counted from the end of incoming_, as in read(), and copied out first for the same
        // reason.
        extra.assign(incoming_.end() - input[1].cbBuffer, incoming_.end());
      }
      incoming_.assign(extra.begin(), extra.end());
      // Anything still in incoming_ at this point already belongs to the encrypted data, and
      // read() starts with it.
      if (status == SEC_E_OK) return {};
      if (status != SEC_I_CONTINUE_NEEDED) {
        return fail("TLS handshake failed: {}", systemText(static_cast<DWORD>(status)));
      }
      // Receives only when nothing is left over: the server often sends several handshake messages
      // at once, and waiting while one is still unread could stall both sides.
      if (incoming_.empty()) {
        if (auto more = receiveMore(); !more) return std::unexpected(more.error());
        else if (!*more) return fail("the server closed the connection during the TLS handshake");
      }
    }
  }

  // Reads more of the connection into incoming_; false when the peer closed it.
  Result<bool> receiveMore() {
    // A TLS record is at most about 16 KiB; more than a few waiting means something is wrong.
    constexpr std::size_t kMaxPending = 256 * 1024;
    // Tested before receiving, so incoming_ can pass the limit by at most one chunk.
    if (incoming_.size() >= kMaxPending) return fail("TLS: oversized record");
    char chunk[16 * 1024 + 512];
    auto got = receiveSome(socket_, chunk, sizeof(chunk), deadline_);
    if (!got) return std::unexpected(got.error());
    if (*got == 0) return false;
    incoming_.insert(incoming_.end(), chunk, chunk + *got);
    return true;
  }

  SOCKET socket_;
  const Deadline& deadline_;
  CredHandle credentials_{};
  CtxtHandle context_{};
  bool haveCredentials_ = false;
  bool haveContext_ = false;
  bool cleanClose_ = false;
  std::wstring host_;
  // Bytes received from the socket that Schannel has not used yet; they may end in the middle of a
  // record.
  std::vector<char> incoming_;
};

// ---- HTTP/1.1 ----

Result<void> checkHeaders(const Request& request) {
  // A name must be visible ASCII without a colon, and a value must hold no CR, LF or zero byte.
  // Otherwise a value such as "a", CRLF, "X: b" would become a second header in requestText(),
  // which copies both as they are.
  for (const auto& [name, value] : request.headers) {
    const bool nameValid = !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
      return c > 0x20 && c < 0x7f && c != ':';
    });
    if (!nameValid) return fail("invalid header name");
    // The value is never put into the text: it may be a credential.
    if (value.find_first_of("\r\n", 0) != std::string::npos || value.find('\0') != std::string::npos) {
      return fail("invalid value of the header {}", name);
    }
  }
  return {};
}

std::string requestText(const Request& request, const Address& address) {
  const bool post = request.method == Request::Method::Post;
  std::string text = fmt::format("{} {} HTTP/1.1\r\nHost: {}\r\n", post ? "POST" : "GET", address.target, address.hostField);
  bool accept = false;
  // The default Accept header is added only when the caller gives none, whatever the case of its
  // letters.
  for (const auto& [name, value] : request.headers) {
    if (equalsIgnoringCase(name, "Accept")) accept = true;
  }
  if (!accept) text += "Accept: */*\r\n";
  for (const auto& [name, value] : request.headers) {
    if (equalsIgnoringCase(name, "Host") || equalsIgnoringCase(name, "Content-Length") ||
        equalsIgnoringCase(name, "Connection") || equalsIgnoringCase(name, "Transfer-Encoding")) {
      continue;  // these belong to the exchange itself
    }
    text += name;
    text += ": ";
    text += value;
    text += "\r\n";
  }
  // Written for an empty body too, as "Content-Length: 0", so the server does not wait for one. A
  // body set on a GET is not sent.
  if (post) text += fmt::format("Content-Length: {}\r\n", request.body.size());
  text += "Connection: close\r\n\r\n";
  if (post) text += request.body;
  return text;
}

// Reads the answer off the TLS session: the status line and headers, then the body.
class AnswerReader {
 public:
  // Keeps references to the session and the deadline, which must outlive the reader. It serves one
  // answer: buffer_ and closed_ carry on from one step of read() to the next.
  AnswerReader(TlsSession& tls, std::size_t maxBody, const Deadline& deadline)
      : tls_(tls), maxBody_(maxBody), deadline_(deadline) {}

  std::expected<Answer, Failure> read() {
    Answer answer;
    std::string head;
    // Interim answers have no body, so the next status line follows directly in buffer_. Eight are
    // skipped and a ninth is refused, which keeps a server from holding the loop with them
    // endlessly.
    for (int interim = 0;; ++interim) {
      auto line = headSection();
      if (!line) return failure(Stage::Transport, line.error().message);
      head = std::move(*line);
      auto status = statusOf(head);
      if (!status) return failure(Stage::Transport, status.error().message);
      answer.status = *status;
      // Three characters can still give such a number: "099" reads as 99 and "-12" as -12.
      if (answer.status < 100) return failure(Stage::Transport, "malformed answer from the server");
      if (answer.status >= 200) break;
      if (interim >= kMaxInterimAnswers) return failure(Stage::Transport, "too many interim answers");
    }

    std::optional<std::size_t> contentLength;
    bool chunked = false;
    std::string_view rest(head);
    // Drops the status line: in "HTTP/1.1 200 OK" the CRLF is found at 15, so 17 bytes go.
    // headSection() leaves a CRLF at the end of the head, so there is one to find.
    rest.remove_prefix(std::min(rest.size(), rest.find("\r\n") + 2));
    while (!rest.empty()) {
      const auto end = rest.find("\r\n");
      std::string_view field = rest.substr(0, end);
      rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 2);
      if (field.empty()) continue;
      const auto colon = field.find(':');
      if (colon == std::string_view::npos) return failure(Stage::Body, "malformed answer header");
      const std::string_view name = trim(field.substr(0, colon));
      const std::string_view value = trim(field.substr(colon + 1));
      if (equalsIgnoringCase(name, "Transfer-Encoding")) {
        // Only the last coding of a list decides where the body ends. Without a comma the whole
        // value is taken.
        std::string_view last = value.substr(value.find_last_of(',') == std::string_view::npos ? 0 : value.find_last_of(',') + 1);
        if (!equalsIgnoringCase(trim(last), "chunked")) return failure(Stage::Body, "unsupported transfer encoding");
        chunked = true;
      } else if (equalsIgnoringCase(name, "Content-Length")) {
        std::size_t length = 0;
        auto [end2, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
        // The whole value must be digits. The same length given twice is accepted, but two
        // different ones are refused, because it would be unclear where the body ends.
        if (ec != std::errc() || end2 != value.data() + value.size() || value.empty() ||
            (contentLength && *contentLength != length)) {
          return failure(Stage::Body, "malformed Content-Length");
        }
        contentLength = length;
      }
    }

    Result<void> body;
    // The order matters: 204 and 304 have no body whatever their headers say, and chunked coding
    // takes precedence over a Content-Length. Only an answer with neither is read until the
    // connection closes.
    if (answer.status == 204 || answer.status == 304) {
      body = {};
    } else if (chunked) {
      body = chunkedBody(answer.body);
    } else if (contentLength) {
      body = exactBody(answer.body, *contentLength);
    } else {
      body = bodyUntilClose(answer.body);
    }
    if (!body) return failure(Stage::Body, body.error().message);
    return answer;
  }

 private:
  // The status line and headers up to the empty line, taken off the front of buffer_.
  Result<std::string> headSection() {
    for (;;) {
      if (const auto end = buffer_.find("\r\n\r\n"); end != std::string::npos) {
        // Keeps the CRLF of the last header, so that read() can split every line alike, and drops
        // only the empty line. What follows stays in buffer_ as the start of the body.
        std::string head = buffer_.substr(0, end + 2);
        buffer_.erase(0, end + 4);
        return head;
      }
      if (buffer_.size() > kMaxHeaderBytes) return fail("the answer's headers are larger than {} bytes", kMaxHeaderBytes);
      if (auto more = fill(); !more) return std::unexpected(more.error());
      else if (!*more) return fail("the server closed the connection without an answer");
    }
  }

  static Result<int> statusOf(std::string_view head) {
    // "HTTP/1.1 200 OK"
    if (!head.starts_with("HTTP/1.") || head.size() < 12 || head[8] != ' ') return fail("malformed answer from the server");
    int status = 0;
    auto [end, ec] = std::from_chars(head.data() + 9, head.data() + 12, status);
    // All three characters must be digits of the number, and a space or the line's end must
    // follow, so "2000" is not taken for 200.
    if (ec != std::errc() || end != head.data() + 12 || (head.size() > 12 && head[12] != ' ' && head[12] != '\r')) {
      return fail("malformed answer from the server");
    }
    return status;
  }

  // Adds decrypted bytes to buffer_. The end of the connection is remembered in closed_, so the
  // session is not read again after it. An error after the deadline is reported as the timeout,
  // whatever its own text was.
  Result<bool> fill() {
    if (closed_) return false;
    auto more = tls_.read(buffer_);
    if (!more) {
      if (deadline_.passed()) return fail("{}", deadline_.text());
      return more;
    }
    if (!*more) closed_ = true;
    return *more;
  }

  std::unexpected<Error> tooLarge() const { return fail("answer larger than {} bytes", maxBody_); }

  Result<void> exactBody(std::string& body, std::size_t length) {
    // Checked before reading, so an answer announced as too large is refused without receiving its
    // body.
    if (length > maxBody_) return tooLarge();
    while (buffer_.size() < length) {
      const std::size_t before = buffer_.size();
      if (auto more = fill(); !more) return std::unexpected(more.error());
      // fill() answers false without adding anything once the peer has closed, so a buffer that
      // did not grow means no more will come.
      if (buffer_.size() == before) return fail("the connection closed before the whole answer arrived");
    }
    body.assign(buffer_, 0, length);
    buffer_.erase(0, length);
    return {};
  }

  Result<void> bodyUntilClose(std::string& body) {
    for (;;) {
      // Tested at the start of each turn, so memory use passes maxBody_ by at most what one read
      // adds, even when the server never stops sending.
      if (buffer_.size() > maxBody_) return tooLarge();
      const std::size_t before = buffer_.size();
      if (auto more = fill(); !more) return std::unexpected(more.error());
      if (buffer_.size() == before && closed_) break;
    }
    // Without a length, only the server's TLS close tells a whole answer from a cut one.
    if (!tls_.closedCleanly()) return fail("the connection closed before the whole answer arrived");
    body = std::move(buffer_);
    buffer_.clear();
    return {};
  }

  // One CRLF-ended line off the front of buffer_, at most `limit` bytes long.
  Result<std::string> line(std::size_t limit) {
    for (;;) {
      if (const auto end = buffer_.find("\r\n"); end != std::string::npos) {
        if (end > limit) break;
        std::string text = buffer_.substr(0, end);
        buffer_.erase(0, end + 2);
        return text;
      }
      // Gives up on a line whose end has not come within the limit, instead of collecting it
      // without bound.
      if (buffer_.size() > limit) break;
      const std::size_t before = buffer_.size();
      if (auto more = fill(); !more) return std::unexpected(more.error());
      if (buffer_.size() == before) return fail("the connection closed before the whole answer arrived");
    }
    return fail("malformed chunked answer");
  }

  Result<void> chunkedBody(std::string& body) {
    for (;;) {
      auto sizeLine = line(kMaxChunkLineBytes);
      if (!sizeLine) return std::unexpected(sizeLine.error());
      std::string_view digits(*sizeLine);
      // Anything after ";" is a chunk extension and is ignored: "1a;name=x" leaves "1a", which
      // read as hexadecimal is 26. The loop below then waits for 28 bytes, the data and its CRLF.
      digits = trim(digits.substr(0, digits.find(';')));
      std::size_t size = 0;
      auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), size, 16);
      // A size that does not fit in std::size_t is certainly over maxBody_, so it is reported as
      // too large and not as malformed.
      if (digits.empty() || ec == std::errc::result_out_of_range) return digits.empty() ? fail("malformed chunked answer") : tooLarge();
      if (ec != std::errc() || end != digits.data() + digits.size()) return fail("malformed chunked answer");
      if (size == 0) break;
      // Written as a subtraction because body.size() + size could overflow. The difference cannot
      // wrap: this same test keeps body.size() from passing maxBody_.
      if (size > maxBody_ - body.size()) return tooLarge();
      while (buffer_.size() < size + 2) {
        const std::size_t before = buffer_.size();
        if (auto more = fill(); !more) return std::unexpected(more.error());
        if (buffer_.size() == before) return fail("the connection closed before the whole answer arrived");
      }
      // The CRLF behind the data shows that the size was right; without this check a wrong size
      // would make the next size line start in the middle of the data.
      if (buffer_.compare(size, 2, "\r\n") != 0) return fail("malformed chunked answer");
      body.append(buffer_, 0, size);
      buffer_.erase(0, size + 2);
    }
    // Trailer fields, up to the empty line.
    std::size_t trailer = 0;
    for (;;) {
      auto field = line(kMaxChunkLineBytes);
      if (!field) return std::unexpected(field.error());
      // Without trailer fields the empty line comes directly after the zero chunk. Any fields
      // before it are read and dropped; their total is limited so that they cannot go on for ever.
      if (field->empty()) return {};
      trailer += field->size();
      if (trailer > kMaxHeaderBytes) return fail("the answer's trailer is larger than {} bytes", kMaxHeaderBytes);
    }
  }

  TlsSession& tls_;
  std::size_t maxBody_;
  const Deadline& deadline_;
  // Decrypted bytes not yet taken by a step; each step removes from the front exactly what it
  // used.
  std::string buffer_;
  bool closed_ = false;
};

}  // namespace

// Runs one exchange from start to end. What can be checked without the network comes first, so a
// bad address, header or authorities file fails before any connection is made. Any status from 200
// up, 404 or 500 included, is returned as an Answer; a Failure means that no whole answer was
// received.
std::expected<Answer, Failure> send(const Request& request) {
  auto address = parseAddress(request.url);
  if (!address) return std::unexpected(address.error());
  if (auto valid = checkHeaders(request); !valid) return failure(Stage::Address, valid.error().message);
  auto extra = extraAuthorities();
  if (!extra) return std::unexpected(extra.error());

  startWinsockOnce();
  // One deadline covers everything from here on; no step gets a fresh timeout of its own.
  const Deadline deadline(request.timeout);
  auto connection = connectTo(*address, deadline);
  if (!connection) return std::unexpected(connection.error());

  // Declared after `connection`, so it is destroyed first: the session only borrows the socket,
  // which has to be closed last.
  TlsSession tls(connection->get(), deadline);
  // Once the time is up, the error of the step that was interrupted says little, so the timeout is
  // reported in its place.
  auto transportFailure = [&](const Error& error) {
    return failure(Stage::Transport, deadline.passed() ? deadline.text() : error.message);
  };
  if (auto shaken = tls.handshake(address->host); !shaken) return transportFailure(shaken.error());

  // Nothing of the request leaves before the server has proved who it is.
  auto certificate = tls.serverCertificate();
  if (!certificate) return transportFailure(certificate.error());
  auto verified = verifyServer(*certificate, address->host, static_cast<HCERTSTORE>(extra->get()));
  // Released before the verdict is looked at, so that both outcomes free it.
  CertFreeCertificateContext(*certificate);
  if (!verified) return transportFailure(verified.error());

  if (auto sent = tls.write(requestText(request, *address)); !sent) return transportFailure(sent.error());
  auto answer = AnswerReader(tls, request.maxAnswerBytes, deadline).read();
  // The stage is kept, so the caller can still tell whether the time ran out before the body or
  // within it.
  if (!answer && deadline.passed()) return failure(answer.error().stage, deadline.text());
  return answer;
}

}  // namespace quorvel::https
