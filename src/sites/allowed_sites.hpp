// Which addresses the secure browser may load: https pages of the eVoucher hosts and the sign-in
// host supplied with the build, and the origins of the two courts the user has chosen. Both
// programs decide with these rules: the main program before it asks for a page, the secure
// browser before it loads one.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sites/url.hpp"

namespace quorvel::sites {

struct AllowedSites {
  std::vector<std::string> secureHosts;  // https only, lower case: the eVoucher hosts and the sign-in host
  std::vector<Url> courts;               // origins of the court addresses: scheme, lower-case host, and
                                         // the port always written out (443 or 80 when the address has none)
};

// The built-in hosts plus the origins of the given court addresses (empty or unusable ones
// skipped; an http address counts only when its host is a loopback host).
AllowedSites SitesWithCourts(const std::vector<std::string>& courtUrls);

// The same with the two court addresses of the user settings, read without creating any file or
// folder; only the built-in hosts when there are no settings or they cannot be read.
AllowedSites LoadAllowedSites();

// Why the address may not be loaded in the secure browser (a short lower-case text), or nothing
// when it may.
std::optional<std::string> RefusalOf(std::string_view address, const AllowedSites& sites);

inline bool IsAllowedAddress(std::string_view address, const AllowedSites& sites) {
  return !RefusalOf(address, sites);
}

// localhost, 127.0.0.0/8 or ::1 (in brackets, as in an address).
bool IsLoopbackHost(std::string_view host);

}  // namespace quorvel::sites
