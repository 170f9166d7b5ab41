#include "sites/allowed_sites.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <expected>

#include <asio/ip/address_v4.hpp>
#include <asio/ip/address_v6.hpp>

#include "common/settings.hpp"
#include "quorvel/build_config.hpp"

namespace quorvel::sites {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Browsers drop spaces and control characters inside an address and read a backslash as a slash,
// where the parser below may not: an address holding any of them is refused, so that the host
// checked here is always the host the view would load.
bool hasUnsafeCharacters(std::string_view address) {
  return std::ranges::any_of(address, [](unsigned char c) { return c <= 0x20 || c == 0x7F || c == '\\'; });
}

// The scheme before the first ":" in lower case (a letter, then letters, digits, "+", "-" or
// "."), or nothing when the text does not start with one.
std::optional<std::string> schemeOf(std::string_view address) {
  const auto colon = address.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  const auto scheme = address.substr(0, colon);
  if (!std::isalpha(static_cast<unsigned char>(scheme.front()))) return std::nullopt;
  const bool plain = std::ranges::all_of(scheme, [](unsigned char c) {
    return std::isalnum(c) || c == '+' || c == '-' || c == '.';
  });
  if (!plain) return std::nullopt;
  return lower(scheme);
}

std::optional<unsigned> portNumber(std::string_view scheme, std::string_view port) {
  if (port.empty()) return scheme == "https" ? 443u : 80u;
  unsigned value = 0;
  const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
  if (error != std::errc() || end != port.data() + port.size() || value == 0 || value > 65535) return std::nullopt;
  return value;
}

struct Origin {
  std::string scheme;
  std::string host;  // lower case
  unsigned port = 0;
};

// The origin of an http or https address, or why it has none that may be loaded.
std::expected<Origin, std::string> originOf(std::string_view address) {
  if (address.empty()) return std::unexpected("empty address");
  if (hasUnsafeCharacters(address)) return std::unexpected("address holds spaces, control characters or backslashes");
  const auto scheme = schemeOf(address);
  if (!scheme) return std::unexpected("not an absolute address");
  if (*scheme != "http" && *scheme != "https") return std::unexpected("scheme not allowed");
  const auto rest = address.substr(scheme->size() + 1);
  if (!rest.starts_with("//")) return std::unexpected("not an absolute address");
  const auto authorityEnd = rest.find_first_of("/?#", 2);
  const auto authority = rest.substr(2, authorityEnd == std::string_view::npos ? std::string_view::npos : authorityEnd - 2);
  if (authority.find('@') != std::string_view::npos) return std::unexpected("user info not allowed");
  const auto url = parseUrl(address);
  if (!url || url->host.empty()) return std::unexpected("not a valid address");
  const auto port = portNumber(*scheme, url->port);
  if (!port) return std::unexpected("not a valid address");
  return Origin{*scheme, lower(url->host), *port};
}

bool holds(const std::vector<std::string>& hosts, const std::string& host) {
  return std::ranges::find(hosts, host) != hosts.end();
}

}  // namespace

bool IsLoopbackHost(std::string_view host) {
  if (lower(host) == "localhost") return true;
  asio::error_code error;
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    const auto v6 = asio::ip::make_address_v6(std::string(host.substr(1, host.size() - 2)), error);
    return !error && v6.is_loopback();
  }
  // Dotted decimal only: the system's parser may also take forms such as "0x7f.0.0.1" on one
  // platform and not on another.
  if (!std::ranges::all_of(host, [](unsigned char c) { return std::isdigit(c) || c == '.'; })) return false;
  const auto v4 = asio::ip::make_address_v4(std::string(host), error);
  return !error && (v4.to_uint() >> 24) == 127;
}

AllowedSites SitesWithCourts(const std::vector<std::string>& courtUrls) {
  AllowedSites sites;
  for (std::string_view host : {build::evoucherHost1, build::evoucherHost2, build::defaultEvoucherHost, build::signInHost}) {
    std::string name = lower(host);
    if (!name.empty() && !holds(sites.secureHosts, name)) sites.secureHosts.push_back(std::move(name));
  }
  for (const auto& address : courtUrls) {
    const auto origin = originOf(address);
    if (!origin) continue;
    if (origin->scheme == "http" && !IsLoopbackHost(origin->host)) continue;
    Url court;
    court.scheme = origin->scheme;
    court.host = origin->host;
    court.port = std::to_string(origin->port);
    if (std::ranges::find(sites.courts, court) == sites.courts.end()) sites.courts.push_back(std::move(court));
  }
  return sites;
}

AllowedSites LoadAllowedSites() {
  std::vector<std::string> courts;
  if (auto settings = ReadUserSettingsIfPresent()) {
    courts = {settings->AppellateCourt.Url, settings->DistrictCourt.Url};
  }
  return SitesWithCourts(courts);
}

std::optional<std::string> RefusalOf(std::string_view address, const AllowedSites& sites) {
  const auto origin = originOf(address);
  if (!origin) return origin.error();
  if (origin->scheme == "https" && origin->port == 443 && holds(sites.secureHosts, origin->host)) return std::nullopt;
  bool knownHost = holds(sites.secureHosts, origin->host);
  for (const auto& court : sites.courts) {
    if (lower(court.host) != origin->host) continue;
    knownHost = true;
    if (court.scheme == origin->scheme && portNumber(court.scheme, court.port) == origin->port) return std::nullopt;
  }
  if (knownHost) return "scheme or port not allowed for this host";
  return "host not allowed";
}

}  // namespace quorvel::sites
