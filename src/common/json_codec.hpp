// JSON form of records. Each record declares its fields once, in a JsonRecord specialisation
// (key and member, in writing order); that table drives both writing and reading:
//  - writing puts the keys in declared order, compact;
//  - reading matches keys to fields exactly or, failing that, without regard to ASCII case,
//    ignores unknown keys and leaves the fields of missing keys as they are.
// Points in time are RFC 3339 texts, 32-bit floats are written in their shortest form, a List
// never filled is null, maps are objects with keys in byte order.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/enums.hpp"
#include "common/error.hpp"
#include "common/json_writer.hpp"
#include "common/list.hpp"
#include "common/time_point.hpp"

namespace quorvel {

using Json = nlohmann::json;

template <typename Class, typename Member>
struct Field {
  std::string_view key;
  Member Class::*member;
  // Written only when it holds something (a text field added to a record later, so that what was
  // written without it is written the same).
  bool omitWhenEmpty = false;
};

// Specialised for every record: `static constexpr std::string_view name` and
// `static constexpr auto fields = std::tuple{Field{"Key", &Record::Member}, ...};`.
template <typename T>
struct JsonRecord;

template <typename T>
concept JsonRecordType = requires { JsonRecord<T>::fields; };

// ---------------------------------------------------------------------------------------------
// Writing

inline void writeJson(JsonWriter& w, const std::string& v) { w.string(v); }
inline void writeJson(JsonWriter& w, std::string_view v) { w.string(v); }
inline void writeJson(JsonWriter& w, const char* v) { w.string(v); }
inline void writeJson(JsonWriter& w, const CJACode& v) { w.string(v.view()); }
inline void writeJson(JsonWriter& w, bool v) { w.boolean(v); }
inline void writeJson(JsonWriter& w, float v) { w.number(v); }
inline void writeJson(JsonWriter& w, double v) { w.number(v); }
template <std::integral I>
  requires(!std::is_same_v<I, bool>)
void writeJson(JsonWriter& w, I v) {
  if constexpr (std::is_signed_v<I>) {
    w.integer(v);
  } else {
    w.unsignedInteger(v);
  }
}
inline void writeJson(JsonWriter& w, const TimePoint& v) {
  TimePoint::Rfc3339Buffer buffer;
  const std::string_view text = v.rfc3339(buffer);
  if (text.empty()) {
    w.string(v.toRfc3339());
  } else {
    w.string(text);
  }
}
inline void writeJson(JsonWriter& w, const Error& v) { w.string(v.message); }
inline void writeJson(JsonWriter& w, const Json& v) { w.raw(v.dump(-1, ' ', false, Json::error_handler_t::replace)); }

template <typename T>
void writeJson(JsonWriter& w, const std::optional<T>& v);
template <typename T>
void writeJson(JsonWriter& w, const std::vector<T>& v);
template <typename T>
void writeJson(JsonWriter& w, const List<T>& v);
// The keys a JSON object's members may go to.
template <typename K>
concept JsonKey = std::is_same_v<K, std::string> || std::is_same_v<K, CJACode>;

template <JsonKey K, typename V>
void writeJson(JsonWriter& w, const std::map<K, V>& v);
template <JsonRecordType T>
void writeJson(JsonWriter& w, const T& record);

template <typename T>
void writeJson(JsonWriter& w, const std::optional<T>& v) {
  if (v) {
    writeJson(w, *v);
  } else {
    w.null();
  }
}

template <typename T>
void writeJson(JsonWriter& w, const std::vector<T>& v) {
  w.beginArray();
  for (const auto& item : v) writeJson(w, item);
  w.endArray();
}

template <typename T>
void writeJson(JsonWriter& w, const List<T>& v) {
  if (v.isNull()) {
    w.null();
    return;
  }
  writeJson(w, static_cast<const std::vector<T>&>(v));
}

template <JsonKey K, typename V>
void writeJson(JsonWriter& w, const std::map<K, V>& v) {
  w.beginObject();
  for (const auto& [key, value] : v) {
    w.key(std::string_view(key));
    writeJson(w, value);
  }
  w.endObject();
}

// Whether a field's key can be written as it is (JsonWriter::plainKey).
consteval bool isPlainKey(std::string_view key) {
  for (char c : key) {
    if (c < 0x20 || c == '"' || c == '\\' || static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}
template <typename T, std::size_t... I>
consteval bool plainKeys(std::index_sequence<I...>) {
  return (isPlainKey(std::get<I>(JsonRecord<T>::fields).key) && ...);
}

template <JsonRecordType T>
void writeJson(JsonWriter& w, const T& record) {
  static_assert(plainKeys<T>(std::make_index_sequence<std::tuple_size_v<decltype(JsonRecord<T>::fields)>>{}),
                "field keys are written as they are");
  w.beginObject();
  std::apply(
      [&](const auto&... field) {
        (
            [&] {
              const auto& value = record.*(field.member);
              if constexpr (requires { value.empty(); }) {
                if (field.omitWhenEmpty && value.empty()) return;
              }
              w.plainKey(field.key);
              writeJson(w, value);
            }(),
            ...);
      },
      JsonRecord<T>::fields);
  w.endObject();
}

// The compact JSON text of a value.
template <typename T>
std::string toJson(const T& value) {
  JsonWriter w;
  writeJson(w, value);
  return w.take();
}

// ---------------------------------------------------------------------------------------------
// Reading. The readers below throw JsonDecodeFailure, which never leaves this module: fromJson and
// decodeJson turn it into an Error.

struct JsonDecodeFailure {
  std::string message;
};

// Where a value sits, for error messages: "Slip.Units", or nothing at the top level.
struct JsonPath {
  std::string_view record;
  std::string_view key;
  std::string text() const {
    if (record.empty()) return std::string(key);
    return std::string(record) + "." + std::string(key);
  }
  bool empty() const { return record.empty() && key.empty(); }
};

namespace json_detail {

[[noreturn]] void mismatch(const Json& value, std::string_view expected, const JsonPath& where);
// "json: cannot read <kind> into <where> (<expected> expected)", or "... as <expected>" at the top.
[[noreturn]] void mismatchKind(std::string_view kind, std::string_view expected, const JsonPath& where);
// "json: number <text> out of range for <where>".
[[noreturn]] void outOfRange(std::string_view number, const JsonPath& where);
bool keyMatchesFolded(std::string_view key, std::string_view field);
// Whether a number read as a double rounds to a finite float. The float range ends halfway
// between the largest float and 2^128: below that a number rounds to the largest float. So the
// largest float, written in its shortest form (3.4028235e+38, just above it), reads back.
inline bool fitsFloat(double value) { return std::fabs(value) < 0x1.ffffffp127; }

template <typename Tuple, typename F, std::size_t... I>
void visitAt(const Tuple& tuple, std::size_t index, F&& f, std::index_sequence<I...>) {
  ((I == index ? (f(std::get<I>(tuple)), 0) : 0), ...);
}

}  // namespace json_detail

void readJson(const Json& j, std::string& out, const JsonPath& where);
void readJson(const Json& j, CJACode& out, const JsonPath& where);
void readJson(const Json& j, bool& out, const JsonPath& where);
void readJson(const Json& j, float& out, const JsonPath& where);
void readJson(const Json& j, double& out, const JsonPath& where);
void readJson(const Json& j, std::int32_t& out, const JsonPath& where);
void readJson(const Json& j, std::uint32_t& out, const JsonPath& where);
void readJson(const Json& j, std::int64_t& out, const JsonPath& where);
void readJson(const Json& j, TimePoint& out, const JsonPath& where);
inline void readJson(const Json& j, Json& out, std::string_view) { out = j; }

template <typename T>
void readJson(const Json& j, std::optional<T>& out, const JsonPath& where);
template <typename T>
void readJson(const Json& j, std::vector<T>& out, const JsonPath& where);
template <typename T>
void readJson(const Json& j, List<T>& out, const JsonPath& where);
template <JsonKey K, typename V>
void readJson(const Json& j, std::map<K, V>& out, const JsonPath& where);
template <JsonRecordType T>
void readJson(const Json& j, T& out, const JsonPath& where);

template <typename T>
void readJson(const Json& j, std::optional<T>& out, const JsonPath& where) {
  if (j.is_null()) {
    out.reset();
    return;
  }
  T value{};
  readJson(j, value, where);
  out = std::move(value);
}

template <typename T>
void readJson(const Json& j, std::vector<T>& out, const JsonPath& where) {
  if (j.is_null()) {
    out.clear();
    return;
  }
  if (!j.is_array()) json_detail::mismatch(j, "array", where);
  out.clear();
  out.reserve(j.size());
  for (const auto& item : j) {
    T value{};
    readJson(item, value, where);
    out.push_back(std::move(value));
  }
}

template <typename T>
void readJson(const Json& j, List<T>& out, const JsonPath& where) {
  if (j.is_null()) {
    out.setNull();
    return;
  }
  readJson(j, static_cast<std::vector<T>&>(out), where);
  out.markFilled();
}

template <JsonKey K, typename V>
void readJson(const Json& j, std::map<K, V>& out, const JsonPath& where) {
  if (j.is_null()) {
    out.clear();
    return;
  }
  if (!j.is_object()) json_detail::mismatch(j, "object", where);
  out.clear();
  for (const auto& [key, item] : j.items()) {
    V value{};
    readJson(item, value, where);
    out.insert_or_assign(K(key), std::move(value));
  }
}

template <JsonRecordType T>
void readJson(const Json& j, T& out, const JsonPath& where) {
  if (j.is_null()) return;
  if (!j.is_object()) json_detail::mismatch(j, "object", where.empty() ? JsonPath{{}, JsonRecord<T>::name} : where);
  constexpr auto& fields = JsonRecord<T>::fields;
  constexpr std::size_t count = std::tuple_size_v<std::remove_cvref_t<decltype(fields)>>;
  static const auto keys = std::apply([](const auto&... f) { return std::array<std::string_view, count>{f.key...}; },
                                      fields);
  for (const auto& [key, value] : j.items()) {
    std::size_t index = count;
    for (std::size_t i = 0; i < count && index == count; ++i) {
      if (key == keys[i]) index = i;
    }
    for (std::size_t i = 0; i < count && index == count; ++i) {
      if (json_detail::keyMatchesFolded(key, keys[i])) index = i;
    }
    if (index == count) continue;
    json_detail::visitAt(
        fields, index,
        [&](const auto& field) { readJson(value, out.*(field.member), JsonPath{JsonRecord<T>::name, field.key}); },
        std::make_index_sequence<count>{});
  }
}

// Decodes a parsed JSON value into a fresh T.
template <typename T>
Result<T> decodeJson(const Json& j) {
  T value{};
  try {
    readJson(j, value, JsonPath{});
  } catch (const JsonDecodeFailure& failure) {
    return fail(failure.message);
  }
  return value;
}

// Deepest nesting of arrays and objects accepted from any outside text; deeper input could exhaust
// the stack of the code that copies or walks the value.
inline constexpr std::size_t maxJsonDepth = 256;
// Whether the arrays and objects of the JSON text nest no deeper than `limit` (strings are skipped;
// the text is not otherwise checked).
bool jsonDepthWithin(std::string_view text, std::size_t limit = maxJsonDepth);

// Parses JSON text nested no deeper than `maxDepth`; the error names what is wrong and where.
Result<Json> parseJson(std::string_view text, std::size_t maxDepth = maxJsonDepth);


}  // namespace quorvel
