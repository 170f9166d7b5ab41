/*
 * Turns JSON text into a parsed tree and reads single values out of that tree into strings,
 * numbers, flags and times. Text first passes a depth scan and then the parser, which report
 * failure as a Result. The scalar readers instead throw JsonDecodeFailure, so they need a caller
 * that catches it, as decodeJson does. In each of them null leaves the target as it was, and a
 * refused value is thrown before the target is assigned.
 */
#include "common/json_codec.hpp"

#include <cmath>

namespace quorvel {
namespace json_detail {

namespace {
// Integers, unsigned integers and floats all count as "number", so a message speaks of JSON's own
// kinds and not of how the tree stores them.
std::string_view kindOf(const Json& j) {
  switch (j.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "boolean";
    case Json::value_t::string: return "string";
    case Json::value_t::array: return "array";
    case Json::value_t::object: return "object";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return "number";
    default: return "value";
  }
}
}  // namespace

void mismatch(const Json& value, std::string_view expected, const JsonPath& where) {
  mismatchKind(kindOf(value), expected, where);
}

void mismatchKind(std::string_view kind, std::string_view expected, const JsonPath& where) {
  if (where.empty()) throw JsonDecodeFailure{fmt::format("json: cannot read {} as {}", kind, expected)};
  throw JsonDecodeFailure{fmt::format("json: cannot read {} into {} ({} expected)", kind, where.text(), expected)};
}

void outOfRange(std::string_view number, const JsonPath& where) {
  throw JsonDecodeFailure{fmt::format("json: number {} out of range for {}", number, where.text())};
}

// Folds only A to Z, byte by byte, so "UNITS" matches "units" while bytes outside ASCII must be
// equal.
bool keyMatchesFolded(std::string_view key, std::string_view field) {
  if (key.size() != field.size()) return false;
  for (std::size_t i = 0; i < key.size(); ++i) {
    char a = key[i], b = field[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

namespace {
template <typename I>
void readInteger(const Json& j, I& out, const JsonPath& where) {
  if (j.is_null()) return;
  if (j.is_number_integer()) {
    // The two storage forms are checked apart because an unsigned value above the int64 maximum
    // would turn negative if read as int64.
    if (j.is_number_unsigned()) {
      auto v = j.get<std::uint64_t>();
      if (v <= static_cast<std::uint64_t>(std::numeric_limits<I>::max())) {
        out = static_cast<I>(v);
        return;
      }
    } else {
      auto v = j.get<std::int64_t>();
      // The v < 0 test comes first so that a negative number is never cast to unsigned, where -1
      // would become 2^64-1 and fail the upper bound. For uint32 the minimum is 0, so -1 already
      // fails the first comparison.
      if (v >= static_cast<std::int64_t>(std::numeric_limits<I>::min()) &&
          (v < 0 || static_cast<std::uint64_t>(v) <= static_cast<std::uint64_t>(std::numeric_limits<I>::max()))) {
        out = static_cast<I>(v);
        return;
      }
    }
    outOfRange(j.dump(), where);
  }
  // Reached by floats too: 2.0 is refused although its value is whole.
  mismatch(j, "whole number", where);
}
}  // namespace

}  // namespace json_detail

void readJson(const Json& j, std::string& out, const JsonPath& where) {
  if (j.is_null()) return;
  if (!j.is_string()) json_detail::mismatch(j, "string", where);
  out = j.get_ref<const std::string&>();
}

void readJson(const Json& j, CJACode& out, const JsonPath& where) {
  if (j.is_null()) return;
  if (!j.is_string()) json_detail::mismatch(j, "string", where);
  out = j.get_ref<const std::string&>();
}

void readJson(const Json& j, bool& out, const JsonPath& where) {
  if (j.is_null()) return;
  if (!j.is_boolean()) json_detail::mismatch(j, "boolean", where);
  out = j.get<bool>();
}

void readJson(const Json& j, double& out, const JsonPath& where) {
  if (j.is_null()) return;
  if (!j.is_number()) json_detail::mismatch(j, "number", where);
  out = j.get<double>();
}

void readJson(const Json& j, float& out, const JsonPath& where) {
  if (j.is_null()) return;
  if (!j.is_number()) json_detail::mismatch(j, "number", where);
  double v = j.get<double>();
  // 1e39 is refused here, while an infinity or NaN already held by the tree passes through
  // unchanged.
  if (std::isfinite(v) && !json_detail::fitsFloat(v)) {
    json_detail::outOfRange(j.dump(), where);
  }
  out = static_cast<float>(v);
}

void readJson(const Json& j, std::int32_t& out, const JsonPath& where) { json_detail::readInteger(j, out, where); }
void readJson(const Json& j, std::uint32_t& out, const JsonPath& where) { json_detail::readInteger(j, out, where); }
void readJson(const Json& j, std::int64_t& out, const JsonPath& where) { json_detail::readInteger(j, out, where); }

void readJson(const Json& j, TimePoint& out, const JsonPath& where) {
  if (j.is_null()) return;
  if (!j.is_string()) json_detail::mismatch(j, "time text", where);
  auto parsed = TimePoint::parseRfc3339(j.get_ref<const std::string&>());
  // The time parser's message is passed on as it is, without the field's path.
  if (!parsed) throw JsonDecodeFailure{parsed.error().message};
  out = *parsed;
}

bool jsonDepthWithin(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        // Steps over the escaped character, so the quote in "\"[" does not end the string and the
        // bracket after it is not counted.
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      // With a limit of 2, "[[" passes and the third "[" fails.
      if (++depth > limit) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      // A stray closing bracket at depth 0 is ignored, which keeps the unsigned count from
      // wrapping; the parser reports it later.
      --depth;
    }
  }
  return true;
}

Result<Json> parseJson(std::string_view text, std::size_t maxDepth) {
  // Checked before parsing, so no tree is built from text that is too deep.
  if (!jsonDepthWithin(text, maxDepth)) return fail("json: nested deeper than {} levels", maxDepth);
  try {
    return Json::parse(text);
  } catch (const Json::exception& e) {
    // Not only syntax errors: a number too large for a double ("1e999") throws out_of_range.
    return fail("json: {}", e.what());
  }
}

}  // namespace quorvel
