// Web addresses as both programs read them: parsed into parts, joined with page paths and given
// sorted queries.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::sites {

struct Url {
  std::string scheme;
  std::string host;  // without the port, as written
  std::string port;  // empty when none is written
  std::string path;
  std::string query;     // without "?"
  std::string fragment;  // without "#"
  bool operator==(const Url&) const = default;
  bool empty() const { return scheme.empty() && host.empty() && path.empty() && query.empty(); }
};

// The parts of an absolute address, or nothing when the text is not one.
std::optional<Url> parseUrl(std::string_view text);

// A court's address as a base address: empty text is the empty address, any other text must be
// an absolute address (nothing otherwise).
std::optional<Url> parseBaseUrl(std::string_view text);

// The address as text ("" for the empty address).
std::string toString(const Url& url);

// `base` with `element` appended to its path: one slash between, runs of slashes reduced to one,
// "." and ".." resolved; scheme, host, port and query of `base` kept, the fragment dropped.
Url joinPath(const Url& base, std::string_view element);

// The query as name → values (percent-decoding, "+" as space), and back in standard form: names
// sorted, values percent-encoded with spaces written as "+".
std::multimap<std::string, std::string> parseQuery(std::string_view query);
std::string encodeQuery(const std::multimap<std::string, std::string>& parameters);

}  // namespace quorvel::sites
