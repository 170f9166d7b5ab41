/*
 * Turns address text into its parts and back, and handles paths and queries on their own. parseUrl
 * cuts the text into scheme, authority, path, query and fragment, then hands the path to joinPath,
 * so parsed and joined paths are normalised by the same rules. The query stays percent-encoded in
 * Url; parseQuery decodes it into names and values, and encodeQuery writes such a map back as
 * text. The functions keep no state between calls, and parsing reports failure as an empty
 * optional.
 */
#include "sites/url.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <vector>

namespace quorvel::sites {

namespace {

// Spelled out as ASCII ranges rather than std::isalnum, so the escaped form does not depend on the
// C locale.
bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || c == '~';
}

std::string queryEscape(std::string_view text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  // Reading each char as unsigned keeps the shift and the table index in 0 to 15 for bytes above
  // 0x7F: the UTF-8 bytes C3 A9 become "%C3%A9".
  for (unsigned char c : text) {
    if (unreserved(c)) {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string queryUnescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      // A malformed escape is no error: the "%" is copied as it stands, so "100%" and "%zz" come
      // back unchanged. The bound i + 2 < size lets an escape end exactly at the end of the text,
      // as in "%41".
      out.push_back(' ');
    } else if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace

// Absolute addresses only ("scheme://authority/path?query#fragment"), read by hand: the few parts
// the controller needs do not deserve a URL library, which would also have to be found for every
// platform. User information ("name:password@") is dropped; the path's "." and ".." segments are
// resolved, and an empty path reads as "/".
std::optional<Url> parseUrl(std::string_view text) {
  // A space passes this test. In the host it is refused further down, but in the path, query or
  // fragment it is kept as written.
  if (std::ranges::any_of(text, [](unsigned char c) { return c < 0x20 || c == 0x7F; })) return std::nullopt;
  const std::size_t colon = text.find("://");
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  Url parts;
  parts.scheme = text.substr(0, colon);
  if (!std::isalpha(static_cast<unsigned char>(parts.scheme.front()))) return std::nullopt;
  for (char& c : parts.scheme) {
    const auto u = static_cast<unsigned char>(c);
    if (!std::isalnum(u) && c != '+' && c != '-' && c != '.') return std::nullopt;
    c = static_cast<char>(std::tolower(u));
  }

  std::string_view rest = text.substr(colon + 3);
  // The authority is cut off before "@" is looked for, so an "@" in the path or query is not
  // mistaken for the end of user information. The last "@" counts: "a@b@host" gives "host".
  const std::size_t authorityEnd = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, authorityEnd);
  rest = authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);

  std::string_view port;
  // A bracketed IPv6 host holds colons of its own, so the port is looked for only after "]".
  // "[::1]:8080" gives host "[::1]", brackets kept, and port "8080". The characters are checked,
  // not whether they form a real IPv6 address.
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view inside = authority.substr(1, close - 1);
    if (inside.empty() || !std::ranges::all_of(inside, [](unsigned char c) {
          return std::isxdigit(c) || c == ':' || c == '.';
        })) {
      return std::nullopt;
    }
    parts.host = authority.substr(0, close + 1);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty() && !after.starts_with(':')) return std::nullopt;
    if (!after.empty()) port = after.substr(1);
  } else {
    const std::size_t portColon = authority.find(':');
    parts.host = authority.substr(0, portColon);
    if (portColon != std::string_view::npos) port = authority.substr(portColon + 1);
    const bool plainHost = std::ranges::all_of(parts.host, [](unsigned char c) {
      return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '%' || c >= 0x80;
    });
    if (parts.host.empty() || !plainHost) return std::nullopt;
  }
  // "host:" with nothing after the colon counts as having no port. Otherwise the whole text must
  // be digits up to 65535; it is stored as written, so port "0" passes and "0443" keeps its zero.
  if (!port.empty()) {
    unsigned number = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
    if (error != std::errc() || end != port.data() + port.size() || number > 65535) return std::nullopt;
    parts.port = port;
  }

  // The fragment goes first because a "?" after "#" belongs to it: "/a#b?c" has fragment "b?c" and
  // no query.
  const std::size_t hash = rest.find('#');
  if (hash != std::string_view::npos) {
    parts.fragment = rest.substr(hash + 1);
    rest = rest.substr(0, hash);
  }
  const std::size_t question = rest.find('?');
  if (question != std::string_view::npos) {
    parts.query = rest.substr(question + 1);
    rest = rest.substr(0, question);
  }
  // joinPath drops a trailing slash, so it is put back here to keep "/a/" and "/a" distinct. The
  // root is left out, as it would become "//".
  parts.path = joinPath(Url{}, rest).path;
  if (rest.ends_with('/') && parts.path != "/") parts.path += '/';
  return parts;
}

std::optional<Url> parseBaseUrl(std::string_view text) {
  if (text.empty()) return Url{};
  return parseUrl(text);
}

std::string toString(const Url& url) {
  // Url::empty() ignores port and fragment, so a Url holding only those also gives "".
  if (url.empty()) return {};
  std::string text = url.scheme + "://" + url.host;
  if (!url.port.empty()) text += ":" + url.port;
  text += url.path.empty() ? "/" : url.path;
  if (!url.query.empty()) text += "?" + url.query;
  if (!url.fragment.empty()) text += "#" + url.fragment;
  return text;
}

// Both paths go through one list of segments, so ".." in the element can remove segments of the
// base: "/a/b" with "../c" gives "/a/c". A ".." with nothing left to remove is ignored. The
// element is taken as path text only; a "?" in it is not split off as a query.
Url joinPath(const Url& base, std::string_view element) {
  std::vector<std::string> parts;
  auto add = [&parts](std::string_view path) {
    std::size_t start = 0;
    while (start <= path.size()) {
      std::size_t end = path.find('/', start);
      if (end == std::string_view::npos) end = path.size();
      const std::string_view piece = path.substr(start, end - start);
      if (piece == "..") {
        if (!parts.empty()) parts.pop_back();
      } else if (!piece.empty() && piece != ".") {
        parts.emplace_back(piece);
      }
      start = end + 1;
    }
  };
  add(base.path);
  add(element);
  Url joined = base;
  joined.fragment.clear();
  joined.path.clear();
  for (const auto& part : parts) joined.path += "/" + part;
  if (joined.path.empty()) joined.path = "/";
  return joined;
}

// Pairs are split before decoding, so an encoded "%26" or "%3D" stays inside its name or value.
// Only the first "=" divides: "a=b=c" gives "a" the value "b=c". Empty pairs are skipped, a name
// without "=" gets an empty value, and repeated names are all kept.
std::multimap<std::string, std::string> parseQuery(std::string_view query) {
  std::multimap<std::string, std::string> parameters;
  std::size_t start = 0;
  while (start < query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    const std::string_view pair = query.substr(start, end - start);
    if (!pair.empty()) {
      const std::size_t equals = pair.find('=');
      const std::string_view name = pair.substr(0, equals);
      const std::string_view value = equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1);
      parameters.emplace(queryUnescape(name), queryUnescape(value));
    }
    start = end + 1;
  }
  return parameters;
}

// The multimap supplies the sorting, and repeated names keep the order they were inserted in. "="
// is written even for an empty value, so "b&a=1" read and written back becomes "a=1&b=".
std::string encodeQuery(const std::multimap<std::string, std::string>& parameters) {
  std::string query;
  for (const auto& [name, value] : parameters) {
    if (!query.empty()) query += "&";
    query += queryEscape(name) + "=" + queryEscape(value);
  }
  return query;
}

}  // namespace quorvel::sites
