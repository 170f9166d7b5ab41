/*
 * Reads version texts into their parts and ranks them. parseVersion works from the left, with
 * takeNumber eating each number off the front and splitIdentifiers checking what follows '-' and
 * '+'; one bad piece makes the whole text invalid. canonicalVersion and IsVersionGreaterThan both
 * start from that result. compareVersions relies on it too: its number comparison is right only
 * for digit texts without leading zeros, which the parser ensures.
 */
#include "updates/version.hpp"

#include <algorithm>

#include "common/logging.hpp"

namespace quorvel {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isIdentifierChar(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
bool allDigits(std::string_view s) { return std::all_of(s.begin(), s.end(), isDigit); }

// A number at the front of `rest`: digits without a leading zero. Consumes it.
std::optional<std::string> takeNumber(std::string_view& rest) {
  std::size_t n = 0;
  while (n < rest.size() && isDigit(rest[n])) ++n;
  // A lone "0" passes but "01" does not, and a refusal leaves `rest` as it was. From "10.2" it
  // takes "10" and leaves ".2".
  if (n == 0 || (n > 1 && rest[0] == '0')) return std::nullopt;
  std::string number(rest.substr(0, n));
  rest.remove_prefix(n);
  return number;
}

// Dot-separated identifiers of [0-9A-Za-z-], none empty; numeric ones without leading zeros when
// `numericRule` is set (pre-release identifiers, not build metadata).
std::optional<std::vector<std::string>> splitIdentifiers(std::string_view text, bool numericRule) {
  std::vector<std::string> parts;
  while (true) {
    std::size_t dot = text.find('.');
    std::string_view part = text.substr(0, dot);
    // An empty part covers empty text, "a..b" and a trailing dot: after "rc." the loop runs once
    // more on an empty rest.
    if (part.empty() || !std::all_of(part.begin(), part.end(), isIdentifierChar)) return std::nullopt;
    // Refuses "01" but lets "0" and "0a" through, the last not being a number.
    if (numericRule && part.size() > 1 && part[0] == '0' && allDigits(part)) return std::nullopt;
    parts.emplace_back(part);
    if (dot == std::string_view::npos) return parts;
    text.remove_prefix(dot + 1);
  }
}

// Numeric texts without leading zeros: the longer is the greater, else the first differing digit.
int compareNumbers(const std::string& a, const std::string& b) {
  // So "10" beats "9" by length, where a plain text comparison would put it below.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

int compareIdentifiers(const std::string& a, const std::string& b) {
  bool na = allDigits(a), nb = allDigits(b);
  if (na && nb) return compareNumbers(a, b);
  if (na != nb) return na ? -1 : 1;  // numeric identifiers rank below alphanumeric ones
  // Byte order, so capitals rank below small letters: "RC" comes before "beta".
  return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

}  // namespace

std::optional<SemanticVersion> parseVersion(std::string_view text) {
  if (text.empty() || text[0] != 'v') return std::nullopt;
  std::string_view rest = text.substr(1);
  SemanticVersion v;
  auto major = takeNumber(rest);
  if (!major) return std::nullopt;
  v.Major = *major;
  // Set before the early returns below, so "v3" comes back with both as "0".
  v.Minor = v.Patch = "0";
  if (rest.empty()) return v;
  if (rest[0] != '.') return std::nullopt;
  rest.remove_prefix(1);
  auto minor = takeNumber(rest);
  if (!minor) return std::nullopt;
  v.Minor = *minor;
  if (rest.empty()) return v;
  if (rest[0] != '.') return std::nullopt;
  rest.remove_prefix(1);
  auto patch = takeNumber(rest);
  if (!patch) return std::nullopt;
  v.Patch = *patch;

  // Cut at the first '+' before looking for '-', since build metadata may hold hyphens:
  // "v3.4.0+7-x" has no pre-release and the build "7-x".
  std::size_t plus = rest.find('+');
  std::string_view build = plus == std::string_view::npos ? std::string_view{} : rest.substr(plus + 1);
  std::string_view pre = rest.substr(0, plus);
  if (!pre.empty()) {
    if (pre[0] != '-') return std::nullopt;
    auto ids = splitIdentifiers(pre.substr(1), true);
    if (!ids) return std::nullopt;
    v.PreRelease = std::move(*ids);
  }
  // Tests for the '+' itself, not for an empty `build`, so that "v3.4.0+" is refused.
  if (plus != std::string_view::npos) {
    if (!splitIdentifiers(build, false)) return std::nullopt;
    v.Build = std::string(build);
  }
  return v;
}

std::string canonicalVersion(std::string_view text) {
  auto v = parseVersion(text);
  if (!v) return {};
  std::string out = "v" + v->Major + "." + v->Minor + "." + v->Patch;
  for (std::size_t i = 0; i < v->PreRelease.size(); ++i) {
    out += (i == 0 ? "-" : ".");
    out += v->PreRelease[i];
  }
  return out;
}

int compareVersions(const SemanticVersion& a, const SemanticVersion& b) {
  for (auto part : {&SemanticVersion::Major, &SemanticVersion::Minor, &SemanticVersion::Patch}) {
    if (int c = compareNumbers(a.*part, b.*part)) return c;
  }
  // A pre-release ranks below the release itself.
  if (a.PreRelease.empty() || b.PreRelease.empty()) {
    // At least one list is empty here, so equal answers mean that both are.
    if (a.PreRelease.empty() == b.PreRelease.empty()) return 0;
    return a.PreRelease.empty() ? 1 : -1;
  }
  std::size_t common = std::min(a.PreRelease.size(), b.PreRelease.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (int c = compareIdentifiers(a.PreRelease[i], b.PreRelease[i])) return c;
  }
  // All shared identifiers are equal, so the longer list wins: "rc" ranks below "rc.1".
  if (a.PreRelease.size() == b.PreRelease.size()) return 0;
  return a.PreRelease.size() < b.PreRelease.size() ? -1 : 1;
}

bool IsVersionGreaterThan(std::string_view v, std::string_view w) {
  static const logging::Logger& log = logging::GetLogger("Version");
  log.Debug("enter", logging::kv("func", "IsVersionGreaterThan"), logging::kv("v", v), logging::kv("w", w));
  auto a = parseVersion(v);
  auto b = parseVersion(w);
  // An invalid text on either side gives false, the same answer as equal or lower, and stops the
  // && before an empty optional is read. "v3.10.0" against "v3.9.0" gives true.
  bool result = a && b && compareVersions(*a, *b) > 0;
  log.Debug("exit", logging::kv("func", "IsVersionGreaterThan"), logging::kv("result", result));
  return result;
}

}  // namespace quorvel
