// Reading JSON text straight into records, without a document tree: a SAX parser (RapidJSON's,
// in json_reader.cpp) reports each value, and the value goes at once into the member that the
// record's field table names for its key. The rules are those of the tree readers in
// json_codec.hpp (keys matched exactly or else without regard to ASCII case, unknown keys skipped,
// null leaves a field as it is, a List never filled stays null) and so are the error texts, with two
// differences on text no writer of ours makes: a key given twice is read twice, in the order
// written, and a syntax error is reported in the parser's words.
//
// The types below are tables of plain functions made once per C++ type, so that the parser itself
// is compiled once, in json_reader.cpp, and knows nothing of records.
#pragma once

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/json_codec.hpp"
#include "common/json_writer.hpp"
#include "platform/memory.hpp"

namespace quorvel {

// Records whose JSON form is not written from their field table (CalendarDate leaves zero members
// out) give the reader their fields here: `name` and `fields` as in JsonRecord.
template <typename T>
struct JsonReadFields;

namespace json_stream {

struct Frame;

// What a value of one C++ type does with each kind of JSON value; `target` points at the value.
// A function throws JsonDecodeFailure when the JSON value cannot go there.
struct ValueType {
  void (*null)(void* target);
  void (*boolean)(void* target, bool value, const JsonPath& where);
  void (*number)(void* target, std::string_view text, const JsonPath& where);
  void (*string)(void* target, std::string_view text, const JsonPath& where);
  Frame (*object)(void* target, const JsonPath& where);
  Frame (*array)(void* target, const JsonPath& where);
};

// Where the next value goes.
struct Slot {
  void* target;
  const ValueType* type;
  JsonPath where;
};

// What an open object or array does with its members or elements.
struct ContainerType {
  Slot (*member)(Frame& frame, std::string_view key);  // objects
  Slot (*element)(Frame& frame);                       // arrays
  // Arrays that can make room ahead: for about `count` elements but no more than `bytes` of
  // memory, and at the end to give back room that went far unused.
  void (*reserve)(Frame& frame, std::size_t count, std::size_t bytes) = nullptr;
  void (*trim)(Frame& frame) = nullptr;
};

// An open object or array, and what it fills.
struct Frame {
  void* target;
  const ContainerType* type;
  JsonPath where;
  std::size_t next = 0;  // a record's field expected next (keys mostly come in the declared
                         // order), or the number of an array's elements so far
  std::size_t opened = 0;  // where in the text it began
};

using json_detail::mismatchKind;
using json_detail::outOfRange;

// Refuses text that is no valid UTF-8 ("json: invalid string: ill-formed UTF-8"). The parser
// leaves strings and keys unchecked: its own check goes byte by byte. Most text is ASCII, which
// is seen without a call.
[[noreturn]] void refuseText();
inline void checkText(std::string_view text) {
  if (!isAscii(text) && !isValidUtf8(text)) refuseText();
}

// A JSON number's text as a double; overflow throws.
double toDouble(std::string_view text, const JsonPath& where);
// Whether a JSON number's text is an integer (no fraction, no exponent) that fits in 64 bits, as
// the tree reader tells whole numbers from others.
bool isWholeNumber(std::string_view text);
// A whole number's value in I (which a negative number fits only when I is signed or it is -0).
template <typename I>
void readWholeNumber(std::string_view text, I& out, const JsonPath& where) {
  const char* const end = text.data() + text.size();
  bool fits;
  if (text.starts_with('-')) {
    std::int64_t value = 0;
    fits = std::from_chars(text.data(), end, value).ptr == end && std::in_range<I>(value);
    if (fits) out = static_cast<I>(value);
  } else {
    std::uint64_t value = 0;
    fits = std::from_chars(text.data(), end, value).ptr == end && std::in_range<I>(value);
    if (fits) out = static_cast<I>(value);
  }
  if (!fits) outOfRange(text, where);
}

// What every value does with a kind of JSON value it does not take: refuses it, naming what it
// expected. Null is taken by every value and leaves it as it is.
template <typename Read>
struct Refuse {
  static void null(void*) {}
  static void boolean(void*, bool, const JsonPath& where) { mismatchKind("boolean", Read::expected, where); }
  static void number(void*, std::string_view, const JsonPath& where) { mismatchKind("number", Read::expected, where); }
  static void string(void*, std::string_view, const JsonPath& where) { mismatchKind("string", Read::expected, where); }
  static Frame object(void*, const JsonPath& where) { mismatchKind("object", Read::expected, where); }
  static Frame array(void*, const JsonPath& where) { mismatchKind("array", Read::expected, where); }
};

template <typename T>
struct Read;

template <typename T>
const ValueType* valueType() {
  static constexpr ValueType type{&Read<T>::null,   &Read<T>::boolean, &Read<T>::number,
                                  &Read<T>::string, &Read<T>::object,  &Read<T>::array};
  return &type;
}

// A value nobody reads: an unknown key's, with everything inside it.
struct Skip {
  static void null(void*) {}
  static void boolean(void*, bool, const JsonPath&) {}
  static void number(void*, std::string_view, const JsonPath&) {}
  static void string(void*, std::string_view, const JsonPath&) {}
  static Frame object(void*, const JsonPath&);
  static Frame array(void*, const JsonPath&);
};
const ValueType* skipType();

template <>
struct Read<std::string> : Refuse<Read<std::string>> {
  static constexpr std::string_view expected = "string";
  static void string(void* target, std::string_view text, const JsonPath&) {
    static_cast<std::string*>(target)->assign(text);
  }
};

template <>
struct Read<CJACode> : Refuse<Read<CJACode>> {
  static constexpr std::string_view expected = "string";
  static void string(void* target, std::string_view text, const JsonPath&) { *static_cast<CJACode*>(target) = text; }
};

template <>
struct Read<bool> : Refuse<Read<bool>> {
  static constexpr std::string_view expected = "boolean";
  static void boolean(void* target, bool value, const JsonPath&) { *static_cast<bool*>(target) = value; }
};

template <>
struct Read<double> : Refuse<Read<double>> {
  static constexpr std::string_view expected = "number";
  static void number(void* target, std::string_view text, const JsonPath& where) {
    *static_cast<double*>(target) = toDouble(text, where);
  }
};

template <>
struct Read<float> : Refuse<Read<float>> {
  static constexpr std::string_view expected = "number";
  static void number(void* target, std::string_view text, const JsonPath& where) {
    const double value = toDouble(text, where);
    if (!json_detail::fitsFloat(value)) outOfRange(text, where);
    *static_cast<float*>(target) = static_cast<float>(value);
  }
};

template <std::integral I>
  requires(!std::is_same_v<I, bool>)
struct Read<I> : Refuse<Read<I>> {
  static constexpr std::string_view expected = "whole number";
  static void number(void* target, std::string_view text, const JsonPath& where) {
    if (!isWholeNumber(text)) mismatchKind("number", expected, where);
    readWholeNumber(text, *static_cast<I*>(target), where);
  }
};

template <>
struct Read<TimePoint> : Refuse<Read<TimePoint>> {
  static constexpr std::string_view expected = "time text";
  static void string(void* target, std::string_view text, const JsonPath&) {
    auto parsed = TimePoint::parseRfc3339(text);
    if (!parsed) throw JsonDecodeFailure{parsed.error().message};
    *static_cast<TimePoint*>(target) = *parsed;
  }
};

// An optional value: null makes it absent; anything else is read into a fresh value.
template <typename T>
struct Read<std::optional<T>> {
  static T& fresh(void* target) { return static_cast<std::optional<T>*>(target)->emplace(); }
  static void null(void* target) { static_cast<std::optional<T>*>(target)->reset(); }
  static void boolean(void* target, bool value, const JsonPath& where) {
    Read<T>::boolean(&fresh(target), value, where);
  }
  static void number(void* target, std::string_view text, const JsonPath& where) {
    Read<T>::number(&fresh(target), text, where);
  }
  static void string(void* target, std::string_view text, const JsonPath& where) {
    Read<T>::string(&fresh(target), text, where);
  }
  static Frame object(void* target, const JsonPath& where) { return Read<T>::object(&fresh(target), where); }
  static Frame array(void* target, const JsonPath& where) { return Read<T>::array(&fresh(target), where); }
};

// An array: null empties it; each element is read into a fresh value at its end, where the
// array's own place names it in errors.
template <typename T>
struct Read<std::vector<T>> : Refuse<Read<std::vector<T>>> {
  static constexpr std::string_view expected = "array";
  static void null(void* target) { static_cast<std::vector<T>*>(target)->clear(); }
  static Slot element(Frame& frame) {
    auto& items = *static_cast<std::vector<T>*>(frame.target);
    if (items.empty()) items.reserve(8);
    return Slot{&items.emplace_back(), valueType<T>(), frame.where};
  }
  static void reserve(Frame& frame, std::size_t count, std::size_t bytes) {
    platform::reserveWithLargePages(*static_cast<std::vector<T>*>(frame.target), std::min(count, bytes / sizeof(T)));
  }
  static void trim(Frame& frame) {
    auto& items = *static_cast<std::vector<T>*>(frame.target);
    if (items.capacity() / 2 > items.size()) items.shrink_to_fit();
  }
  static Frame array(void* target, const JsonPath& where) {
    static constexpr ContainerType type{nullptr, &element, &reserve, &trim};
    static_cast<std::vector<T>*>(target)->clear();
    return Frame{target, &type, where, 0};
  }
};

template <typename T>
struct Read<List<T>> : Read<std::vector<T>> {
  static void null(void* target) { static_cast<List<T>*>(target)->setNull(); }
  static Frame array(void* target, const JsonPath& where) {
    static_cast<List<T>*>(target)->markFilled();
    return Read<std::vector<T>>::array(static_cast<std::vector<T>*>(static_cast<List<T>*>(target)), where);
  }
};

// An object of named values: null empties it; a key given again replaces the value.
template <JsonKey K, typename V>
struct Read<std::map<K, V>> : Refuse<Read<std::map<K, V>>> {
  static constexpr std::string_view expected = "object";
  static void null(void* target) { static_cast<std::map<K, V>*>(target)->clear(); }
  static Slot member(Frame& frame, std::string_view key) {
    checkText(key);
    auto& items = *static_cast<std::map<K, V>*>(frame.target);
    V& value = items[K(key)];
    value = V{};
    return Slot{&value, valueType<V>(), frame.where};
  }
  static Frame object(void* target, const JsonPath& where) {
    static constexpr ContainerType type{&member, nullptr};
    static_cast<std::map<K, V>*>(target)->clear();
    return Frame{target, &type, where, 0};
  }
};

// The field table the reader uses for a record.
template <typename T>
struct ReadFields : JsonRecord<T> {};
template <typename T>
  requires requires { JsonReadFields<T>::fields; }
struct ReadFields<T> : JsonReadFields<T> {};

template <typename T>
concept ReadableRecord = requires { JsonReadFields<T>::fields; } || JsonRecordType<T>;

// A record: null leaves it as it is; each member goes to the field its key names, exactly or else
// without regard to case; unknown keys are skipped.
template <ReadableRecord T>
struct Read<T> : Refuse<Read<T>> {
  static constexpr std::string_view expected = "object";
  static constexpr auto& fields = ReadFields<T>::fields;
  static constexpr std::size_t count = std::tuple_size_v<std::remove_cvref_t<decltype(fields)>>;

  template <std::size_t I>
  static Slot field(void* target) {
    constexpr auto& f = std::get<I>(fields);
    auto& member = static_cast<T*>(target)->*(f.member);
    return Slot{&member, valueType<std::remove_cvref_t<decltype(member)>>(), JsonPath{ReadFields<T>::name, f.key}};
  }
  template <std::size_t... I>
  static constexpr auto makeTable(std::index_sequence<I...>) {
    return std::array<std::pair<std::string_view, Slot (*)(void*)>, count>{
        std::pair{std::get<I>(fields).key, &field<I>}...};
  }
  static constexpr auto table = makeTable(std::make_index_sequence<count>{});

  // Field names are a few bytes long: compared as two words that may overlap, they cost less than
  // a call to memcmp.
  template <typename Word>
  [[gnu::always_inline]] static bool sameWords(const char* a, const char* b, std::size_t n) {
    Word x, y, u, v;
    std::memcpy(&x, a, sizeof(Word));
    std::memcpy(&y, b, sizeof(Word));
    std::memcpy(&u, a + n - sizeof(Word), sizeof(Word));
    std::memcpy(&v, b + n - sizeof(Word), sizeof(Word));
    return ((x ^ y) | (u ^ v)) == 0;
  }
  [[gnu::always_inline]] static bool sameKey(std::string_view field, std::string_view key) {
    const std::size_t n = key.size();
    if (field.size() != n) return false;
    if (n >= 8 && n <= 16) return sameWords<std::uint64_t>(field.data(), key.data(), n);
    if (n >= 4 && n < 8) return sameWords<std::uint32_t>(field.data(), key.data(), n);
    return field == key;
  }

  static Slot member(Frame& frame, std::string_view key) {
    std::size_t found = count;
    if (frame.next < count && sameKey(table[frame.next].first, key)) {
      found = frame.next;
    } else {
      for (std::size_t i = 0; i < count && found == count; ++i) {
        if (sameKey(table[i].first, key)) found = i;
      }
      for (std::size_t i = 0; i < count && found == count; ++i) {
        if (json_detail::keyMatchesFolded(key, table[i].first)) found = i;
      }
      // A key that matches a field is ASCII; one that matches none is checked as any text is.
      if (found == count) {
        checkText(key);
        return Slot{nullptr, skipType(), frame.where};
      }
    }
    frame.next = found + 1;
    return table[found].second(frame.target);
  }
  static Frame object(void* target, const JsonPath&) {
    static constexpr ContainerType type{&member, nullptr};
    return Frame{target, &type, {}, 0};
  }
  // At the top, a value that is no object is named by the record.
  static JsonPath place(const JsonPath& where) { return where.empty() ? JsonPath{{}, ReadFields<T>::name} : where; }
  static void boolean(void*, bool, const JsonPath& where) { mismatchKind("boolean", expected, place(where)); }
  static void number(void*, std::string_view, const JsonPath& where) { mismatchKind("number", expected, place(where)); }
  static void string(void*, std::string_view, const JsonPath& where) { mismatchKind("string", expected, place(where)); }
  static Frame array(void*, const JsonPath& where) { mismatchKind("array", expected, place(where)); }
};

// The bytes the parser may read past the end of a text (never past the page that holds it). A
// text given to parseInto with less room to spare is first moved to a larger buffer; one made with
// this much to spare is parsed where it is.
inline constexpr std::size_t kScanSlack = 15;

// Parses `text` and hands every value to the slot of the top value. The text's own bytes are
// reused while parsing (its content is lost). Fails with the first syntax error, the first value
// that does not fit, or "json: nested deeper than N levels".
Result<void> parseInto(std::string& text, Slot top, std::size_t maxDepth);

}  // namespace json_stream

// Reads JSON text that the caller gives up into a fresh T; the text is parsed in place.
template <typename T>
Result<T> fromOwnedJson(std::string text, std::size_t maxDepth = maxJsonDepth) {
  T value{};
  if (auto read = json_stream::parseInto(text, {&value, json_stream::valueType<T>(), {}}, maxDepth); !read) {
    return std::unexpected(read.error());
  }
  return value;
}

// Reads JSON text into a fresh T.
template <typename T>
Result<T> fromJson(std::string_view text, std::size_t maxDepth = maxJsonDepth) {
  std::string owned;
  owned.reserve(text.size() + json_stream::kScanSlack);
  owned.assign(text);
  return fromOwnedJson<T>(std::move(owned), maxDepth);
}

}  // namespace quorvel
