/*
 * Splits address text into parts with libcurl's URL parser, joins parts into text again, and
 * converts between a query string and a multimap of decoded parameters. parseUrl and toString
 * handle whole addresses, joinPath derives a new one from a base, and parseQuery and encodeQuery
 * see only the query. No state is shared between calls.
 */
#include "securebrowser/url.hpp"

#include <memory>
#include <vector>

#include <curl/curl.h>

namespace quorvel::securebrowser {

namespace {

// Owns one libcurl handle for a scope. curl_url() gives null when memory runs out, so handle is
// checked before use. It must not be copied: both copies would release the same handle.
struct UrlHandle {
  CURLU* handle = curl_url();
  ~UrlHandle() { curl_url_cleanup(handle); }
  // An absent part and a failed read both give empty text. libcurl allocates the text, so it is
  // copied before curl_free releases it.
  std::string part(CURLUPart which, unsigned flags = 0) const {
    char* text = nullptr;
    if (curl_url_get(handle, which, &text, flags) != CURLUE_OK || text == nullptr) return {};
    std::string value(text);
    curl_free(text);
    return value;
  }
};

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || c == '~';
}

// Works byte by byte: "é" in UTF-8 (C3 A9) becomes "%C3%A9". A space becomes "+" and a real plus
// "%2B", so queryUnescape can tell them apart.
std::string queryEscape(std::string_view text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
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

// A percent sign without two hex digits after it is kept as it stands: "50%" and "%zz" pass
// through unchanged.
std::string queryUnescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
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

std::optional<Url> parseUrl(std::string_view text) {
  UrlHandle url;
  if (url.handle == nullptr) return std::nullopt;
  // libcurl needs text ending in a null character, which a string_view does not promise.
  const std::string input(text);
  if (curl_url_set(url.handle, CURLUPART_URL, input.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE) !=
      CURLUE_OK) {
    return std::nullopt;
  }
  Url parts;
  parts.scheme = url.part(CURLUPART_SCHEME);
  parts.host = url.part(CURLUPART_HOST);
  // Empty unless the text itself names a port, since libcurl is not asked to fill in the scheme's
  // default.
  parts.port = url.part(CURLUPART_PORT);
  parts.path = url.part(CURLUPART_PATH);
  parts.query = url.part(CURLUPART_QUERY);
  parts.fragment = url.part(CURLUPART_FRAGMENT);
  return parts;
}

std::optional<Url> parseBaseUrl(std::string_view text) {
  if (text.empty()) return Url{};
  return parseUrl(text);
}

std::string toString(const Url& url) {
  if (url.empty()) return {};
  std::string text = url.scheme + "://" + url.host;
  if (!url.port.empty()) text += ":" + url.port;
  text += url.path.empty() ? "/" : url.path;
  if (!url.query.empty()) text += "?" + url.query;
  if (!url.fragment.empty()) text += "#" + url.fragment;
  return text;
}

// A leading slash in the element does not restart at the root: base "/a/b" with "/c" gives
// "/a/b/c", and with "../c" it gives "/a/c". A ".." beyond the root is ignored, a trailing slash
// is lost, and the base's query is kept.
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
      // Only the first "=" separates: "x=1=2" gives "x" the value "1=2". Decoding comes after the
      // split, so an escaped "&" or "=" stays inside its value.
      const std::string_view value = equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1);
      parameters.emplace(queryUnescape(name), queryUnescape(value));
    }
    start = end + 1;
  }
  return parameters;
}

// The multimap sorts by name, so "b=1&a=2" parsed and encoded again reads "a=2&b=1"; equal names
// keep their order of insertion.
std::string encodeQuery(const std::multimap<std::string, std::string>& parameters) {
  std::string query;
  for (const auto& [name, value] : parameters) {
    if (!query.empty()) query += "&";
    query += queryEscape(name) + "=" + queryEscape(value);
  }
  return query;
}

}  // namespace quorvel::securebrowser
