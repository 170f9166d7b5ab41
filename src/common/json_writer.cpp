#include "common/json_writer.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "platform/memory.hpp"

namespace quorvel {

void JsonWriter::reserve(std::size_t bytes) { platform::reserveWithLargePages(out_, bytes); }

namespace {

// Appends the shortest digits that std::to_chars gives in scientific form ("5.55e-01") in plain
// notation, or in a short exponent form for very small and very large magnitudes.
template <typename F>
void appendShortest(std::string& out, F value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  if (value == 0) {
    out += std::signbit(value) ? "-0" : "0";
    return;
  }
  char buf[64];
  if constexpr (std::is_same_v<F, float>) {
    // Within these bounds the shortest fixed form is the same text as the one made below: compared
    // for every float between them. Above them it is not (33554512 is written "33554510").
    const float magnitude = std::fabs(value);
    if (magnitude >= 1e-6f && magnitude < 1e7f) {
      auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
      out.append(buf, end);
      return;
    }
  }
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(end - buf));
  if (sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  const auto e = sci.find('e');
  char digitBuf[32];
  std::size_t count = 0;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digitBuf[count++] = c;
  }
  const std::string_view digits(digitBuf, count);
  // The exponent: a sign, then two or three digits.
  const std::string_view power = sci.substr(e + 1);
  int exponent = 0;
  for (char c : power.substr(1)) exponent = exponent * 10 + (c - '0');
  if (power.front() == '-') exponent = -exponent;

  if (exponent < -6 || exponent >= 21) {
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += exponent < 0 ? "e-" : "e+";
    char expBuf[8];
    auto [expEnd, expEc] = std::to_chars(expBuf, expBuf + sizeof expBuf, std::abs(exponent));
    out.append(expBuf, expEnd);
  } else if (exponent < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += digits;
  } else if (static_cast<std::size_t>(exponent) + 1 >= digits.size()) {
    out += digits;
    out.append(static_cast<std::size_t>(exponent) + 1 - digits.size(), '0');
  } else {
    out.append(digits, 0, static_cast<std::size_t>(exponent) + 1);
    out += '.';
    out.append(digits, static_cast<std::size_t>(exponent) + 1);
  }
}

template <typename I>
void appendInteger(std::string& out, I value) {
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, end);
}

// Bytes that stand in a JSON string as they are: printable ASCII other than the quote and the
// backslash.
constexpr bool isPlain(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

// Whether all eight bytes of a word are plain: none below 0x20, none from 0x80, no quote, no
// backslash (each test sets the high bit of a byte that fails it).
constexpr bool allPlain(std::uint64_t word) {
  constexpr std::uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
  auto zeroByte = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
  const std::uint64_t control = (word - ones * 0x20) & ~word & highs;
  return (control | zeroByte(word ^ (ones * '"')) | zeroByte(word ^ (ones * '\\')) | (word & highs)) == 0;
}

// Whether every byte of the text is plain, so that it stands in a JSON string as it is. As in
// isAscii, the last word may overlap the one before, and a text of four to seven bytes is tested
// as its two halves joined in one word.
bool allPlain(std::string_view s) {
  const char* p = s.data();
  const std::size_t n = s.size();
  std::uint64_t word;
  if (n >= 8) {
    for (std::size_t i = 0; i + 8 <= n; i += 8) {
      std::memcpy(&word, p + i, 8);
      if (!allPlain(word)) return false;
    }
    std::memcpy(&word, p + n - 8, 8);
    return allPlain(word);
  }
  if (n >= 4) {
    std::uint32_t first, last;
    std::memcpy(&first, p, 4);
    std::memcpy(&last, p + n - 4, 4);
    return allPlain(first | (std::uint64_t{last} << 32));
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (!isPlain(static_cast<unsigned char>(p[i]))) return false;
  }
  return true;
}

// Length of the valid UTF-8 sequence starting at s[i], or 0 when it is not valid.
std::size_t utf8SequenceLength(std::string_view s, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = byte(i);
  std::size_t n;
  std::uint32_t cp;
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF)) {
    return 0;
  }
  return n;
}

}  // namespace

std::string formatFloat32(float value) {
  std::string out;
  appendShortest(out, value);
  return out;
}
std::string formatFloat64(double value) {
  std::string out;
  appendShortest(out, value);
  return out;
}

bool isValidUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    // ASCII eight bytes at a time.
    for (std::uint64_t word; i + 8 <= s.size(); i += 8) {
      std::memcpy(&word, s.data() + i, 8);
      if ((word & 0x8080808080808080u) != 0) break;
    }
    while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
    if (i == s.size()) return true;
    const std::size_t n = utf8SequenceLength(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

void appendJsonString(std::string& out, std::string_view s) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  std::size_t i = 0;
  while (i < s.size()) {
    // Plain bytes go in a run at a time, found eight at a time while they last.
    const std::size_t run = i;
    for (std::uint64_t word; i + 8 <= s.size(); i += 8) {
      std::memcpy(&word, s.data() + i, 8);
      if (!allPlain(word)) break;
    }
    while (i < s.size() && isPlain(static_cast<unsigned char>(s[i]))) ++i;
    if (i > run) out.append(s.data() + run, i - run);
    if (i == s.size()) break;
    auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      std::size_t n = utf8SequenceLength(s, i);
      if (n == 0) {
        out += "\xEF\xBF\xBD";
        ++i;
      } else {
        out.append(s, i, n);
        i += n;
      }
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 0xF];
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  out += '"';
}

bool JsonWriter::startItem() {
  if (afterKey_) {
    afterKey_ = false;
    return false;
  }
  if (hasItems_.empty()) return false;
  const bool comma = hasItems_.back() != 0;
  hasItems_.back() = 1;
  return comma;
}

void JsonWriter::beforeValue() {
  if (startItem()) out_ += ',';
}

void JsonWriter::streamTo(std::function<void(std::string_view)> sink, std::size_t chunk) {
  sink_ = std::move(sink);
  chunk_ = chunk;
  out_.reserve(chunk + chunk / 4);
}

void JsonWriter::flush() {
  if (!sink_ || out_.empty()) return;
  sink_(out_);
  out_.clear();
}

void JsonWriter::beginObject() {
  passOn();
  beforeValue();
  out_ += '{';
  hasItems_.push_back(0);
}

void JsonWriter::endObject() {
  out_ += '}';
  hasItems_.pop_back();
}

void JsonWriter::beginArray() {
  passOn();
  beforeValue();
  out_ += '[';
  hasItems_.push_back(0);
}

void JsonWriter::endArray() {
  out_ += ']';
  hasItems_.pop_back();
}

void JsonWriter::key(std::string_view name) {
  beforeValue();
  appendJsonString(out_, name);
  out_ += ':';
  afterKey_ = true;
}

void JsonWriter::plainKey(std::string_view name) {
  // The comma, the quoted key and the colon in one step, written in place: a bill of many slips
  // writes millions, and each name is a few bytes, for which a copying call costs more than a loop.
  const bool comma = startItem();
  const std::size_t at = out_.size();
  out_.resize_and_overwrite(at + name.size() + 4, [&](char* text, std::size_t) {
    char* to = text + at;
    if (comma) *to++ = ',';
    *to++ = '"';
    for (char c : name) *to++ = c;
    *to++ = '"';
    *to++ = ':';
    return static_cast<std::size_t>(to - text);
  });
  afterKey_ = true;
}

void JsonWriter::null() {
  beforeValue();
  out_ += "null";
}

void JsonWriter::boolean(bool value) {
  beforeValue();
  out_ += value ? "true" : "false";
}

void JsonWriter::string(std::string_view text) {
  const bool comma = startItem();
  if (!allPlain(text)) {
    if (comma) out_ += ',';
    appendJsonString(out_, text);
    return;
  }
  // Most texts need no escape: the comma, the quotes and the text then go in one step.
  const std::size_t at = out_.size();
  out_.resize_and_overwrite(at + text.size() + 3, [&](char* buffer, std::size_t) {
    char* to = buffer + at;
    if (comma) *to++ = ',';
    *to++ = '"';
    std::memcpy(to, text.data(), text.size());
    to += text.size();
    *to++ = '"';
    return static_cast<std::size_t>(to - buffer);
  });
}

void JsonWriter::number(float value) {
  beforeValue();
  appendShortest(out_, value);
}

void JsonWriter::number(double value) {
  beforeValue();
  appendShortest(out_, value);
}

void JsonWriter::integer(std::int64_t value) {
  beforeValue();
  appendInteger(out_, value);
}

void JsonWriter::unsignedInteger(std::uint64_t value) {
  beforeValue();
  appendInteger(out_, value);
}

void JsonWriter::raw(std::string_view json) {
  beforeValue();
  out_ += json;
}

}  // namespace quorvel
