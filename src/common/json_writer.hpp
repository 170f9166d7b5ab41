// A compact JSON writer that gives exact control over the text: keys in the order written, numbers in
// their shortest round-trip form, strings as valid UTF-8. nlohmann/json is used for reading; its
// writer cannot print a 32-bit float as 0.555 or keep our key order, hence this one.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

class JsonWriter {
 public:
  void beginObject();
  void endObject();
  void beginArray();
  void endArray();
  void key(std::string_view name);
  // A key of the program's own (a record's field name): printable ASCII with no quote or
  // backslash, written as it is.
  void plainKey(std::string_view name);

  void null();
  void boolean(bool value);
  void string(std::string_view text);
  void number(float value);
  void number(double value);
  void integer(std::int64_t value);
  void unsignedInteger(std::uint64_t value);
  // Writes text that is already JSON, as one value.
  void raw(std::string_view json);

  // Room for this many bytes of text, so that a large text is not copied as it grows. Room that
  // goes unused costs address space only.
  void reserve(std::size_t bytes);

  // Hands the text on to `sink` in pieces instead of keeping it whole: whenever more than `chunk`
  // bytes are waiting as an object or array begins, and the rest at flush(). For texts larger
  // than the writer's reader should hold at once (a bill of many thousand slips).
  void streamTo(std::function<void(std::string_view)> sink, std::size_t chunk = std::size_t{1} << 16);
  void flush();

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  // Counts a value or key into the open object or array; true when a comma must come first.
  bool startItem();
  void beforeValue();
  void passOn() {
    if (sink_ && out_.size() >= chunk_) flush();
  }

  std::string out_;
  std::function<void(std::string_view)> sink_;
  std::size_t chunk_ = 0;
  std::vector<unsigned char> hasItems_;  // one entry per open object or array: 1 once it holds one
  bool afterKey_ = false;
};

// Shortest decimal text that reads back to the same value, in plain notation unless the decimal
// exponent is below -6 or 21 and above (then 1e-7, 1e+21). Non-finite values give "null".
std::string formatFloat32(float value);
std::string formatFloat64(double value);

// Appends text as a quoted JSON string. Bytes that are not valid UTF-8 become U+FFFD.
void appendJsonString(std::string& out, std::string_view text);

// Whether the text is valid UTF-8 (by the rules appendJsonString keeps: no overlong forms, no
// surrogates, nothing past U+10FFFF).
bool isValidUtf8(std::string_view text);

// Whether every byte of the text is ASCII, read a word at a time: the last word of a text of
// eight bytes or more, and the two halves of a shorter one, may overlap what was read already.
inline bool isAscii(std::string_view text) {
  const char* p = text.data();
  const std::size_t n = text.size();
  if (n >= 8) {
    std::uint64_t seen = 0, word;
    for (std::size_t i = 0; i + 8 <= n; i += 8) {
      std::memcpy(&word, p + i, 8);
      seen |= word;
    }
    std::memcpy(&word, p + n - 8, 8);
    return ((seen | word) & 0x8080808080808080u) == 0;
  }
  if (n >= 4) {
    std::uint32_t first, last;
    std::memcpy(&first, p, 4);
    std::memcpy(&last, p + n - 4, 4);
    return ((first | last) & 0x80808080u) == 0;
  }
  unsigned seen = 0;
  for (std::size_t i = 0; i < n; ++i) seen |= static_cast<unsigned char>(p[i]);
  return seen < 0x80;
}

}  // namespace quorvel
