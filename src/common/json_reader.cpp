#include "common/json_reader.hpp"

#include "common/json_writer.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

// The parser then looks through strings 16 bytes at a time, with the vector instructions every
// x86-64 processor has. Its loads are aligned, so they never reach past the page that holds the
// text, but they may read up to 15 bytes past the text's end: parseInto keeps those bytes inside
// the text's own buffer.
#if defined(__x86_64__) || defined(_M_X64)
#define RAPIDJSON_SSE2
#endif
#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

namespace quorvel::json_stream {
namespace {

const ContainerType* skipContainer();

Slot skipMember(Frame&, std::string_view key) {
  checkText(key);
  return Slot{nullptr, skipType(), {}};
}
Slot skipElement(Frame&) { return Slot{nullptr, skipType(), {}}; }

const ContainerType* skipContainer() {
  static constexpr ContainerType type{&skipMember, &skipElement};
  return &type;
}


// The parser's events, handed to the slots and frames of the values being read. Each event ends
// the parse (false) once a value has refused; the refusal is kept in `failure`.
class Decoder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Decoder> {
 public:
  // `text` is the stream the parser reads, `size` the length of its text.
  Decoder(Slot top, std::size_t maxDepth, rapidjson::InsituStringStream& text, std::size_t size)
      : top_(top), maxDepth_(maxDepth), text_(text), size_(size) {
    frames_.reserve(16);
  }

  bool Null() {
    return run([&] {
      const Slot& slot = next();
      slot.type->null(slot.target);
    });
  }
  bool Bool(bool value) {
    return run([&] {
      const Slot& slot = next();
      slot.type->boolean(slot.target, value, slot.where);
    });
  }
  bool RawNumber(const char* text, rapidjson::SizeType length, bool) {
    return run([&] {
      const Slot& slot = next();
      slot.type->number(slot.target, std::string_view(text, length), slot.where);
    });
  }
  bool String(const char* text, rapidjson::SizeType length, bool) {
    return run([&] {
      // Also refuses what the parser makes of an escaped lone low surrogate ("\udc00").
      const std::string_view value(text, length);
      checkText(value);
      const Slot& slot = next();
      slot.type->string(slot.target, value, slot.where);
    });
  }
  bool StartObject() {
    return run([&] {
      const Slot& slot = next();
      open(slot.type->object(slot.target, slot.where));
    });
  }
  bool Key(const char* text, rapidjson::SizeType length, bool) {
    return run([&] {
      const std::string_view key(text, length);
      Frame& frame = frames_.back();
      new (&member_) Slot(frame.type->member(frame, key));
    });
  }
  bool EndObject(rapidjson::SizeType) {
    frames_.pop_back();
    return true;
  }
  bool StartArray() {
    return run([&] {
      const Slot& slot = next();
      open(slot.type->array(slot.target, slot.where));
    });
  }
  bool EndArray(rapidjson::SizeType) {
    Frame& frame = frames_.back();
    if (frame.next >= kElementsBeforeFirstEstimate && frame.type->trim != nullptr) frame.type->trim(frame);
    frames_.pop_back();
    return true;
  }
  // Numbers come as text (RawNumber); these are never called.
  bool Default() { return false; }

  const std::optional<Error>& failure() const { return failure_; }

 private:
  template <typename F>
  bool run(F&& step) {
    try {
      step();
      return true;
    } catch (const JsonDecodeFailure& refused) {
      failure_ = Error{refused.message};
      return false;
    }
  }

  // The slot of the value that starts now: the top value, an array's next element, or the member
  // whose key came last. It stays put until the next value starts.
  const Slot& next() {
    if (frames_.empty()) return top_;
    Frame& frame = frames_.back();
    if (frame.type->element != nullptr) {
      if (frame.type->reserve != nullptr) {
        ++frame.next;
        if (frame.next == kElementsBeforeFirstEstimate) makeRoom(frame, 16 * frame.next);
        if (frame.next == kElementsBeforeEstimate) makeRoom(frame, SIZE_MAX);
      }
      new (&element_) Slot(frame.type->element(frame));
      return element_;
    }
    return member_;
  }

  // An array makes room for as many elements as the rest of the text would hold at the size of
  // those so far: at its 8th element for at most sixteen times as many (the lists of a store of
  // many bills), at its 1,024th for all (a bill of thousands of slips, the text's last large
  // part). Its elements are then not moved each time it outgrows its room. Room left unused costs
  // address space, not memory, until it passes the elements' own: then it is given back at the
  // array's end.
  void makeRoom(Frame& frame, std::size_t atMost) {
    const std::size_t at = text_.Tell();
    const std::size_t spent = at - frame.opened;
    if (spent == 0 || at > size_) return;
    const double likely = static_cast<double>(frame.next) * static_cast<double>(size_ - frame.opened) /
                          static_cast<double>(spent);
    // No element takes less than two bytes ("[]", "{}", "0,"), and the room taken ahead never
    // costs more than twice the text's size, whatever the text.
    const double most = static_cast<double>(frame.next + (size_ - at) / 2);
    const double room = std::min({likely, most, static_cast<double>(atMost)});
    frame.type->reserve(frame, static_cast<std::size_t>(room), 2 * size_);
  }

  void open(Frame frame) {
    if (frames_.size() >= maxDepth_) {
      throw JsonDecodeFailure{fmt::format("json: nested deeper than {} levels", maxDepth_)};
    }
    frame.opened = text_.Tell();
    frames_.push_back(std::move(frame));
  }

  static constexpr std::size_t kElementsBeforeFirstEstimate = 8;
  static constexpr std::size_t kElementsBeforeEstimate = 1024;

  Slot top_;
  // The slots are made where they are kept (placement new) and handed on by reference: a copy
  // through a temporary reads back a slot moments after its stores, and waits for them, at each
  // key and element.
  Slot member_{};
  Slot element_{};
  std::size_t maxDepth_;
  rapidjson::InsituStringStream& text_;
  std::size_t size_;
  std::vector<Frame> frames_;
  std::optional<Error> failure_;
};

template <unsigned Flags>
Result<void> parse(rapidjson::InsituStringStream& stream, std::size_t size, Slot top, std::size_t maxDepth) {
  // Numbers as text, read by the value they go to (exactly, with std::from_chars); no comments, no
  // NaN, nothing after the value.
  constexpr unsigned flags = Flags | rapidjson::kParseNumbersAsStringsFlag;
  Decoder decoder(top, maxDepth, stream, size);
  rapidjson::Reader reader;
  const rapidjson::ParseResult result = reader.Parse<flags>(stream, decoder);
  if (decoder.failure()) return std::unexpected(*decoder.failure());
  if (result.IsError()) {
    return fail("json: syntax error at byte {}: {}", result.Offset(), rapidjson::GetParseError_En(result.Code()));
  }
  // The parser takes a NUL byte for the end of the text.
  if (stream.Tell() != size) return fail("json: syntax error at byte {}: a NUL byte", stream.Tell());
  return {};
}

}  // namespace

Frame Skip::object(void*, const JsonPath&) { return Frame{nullptr, skipContainer(), {}, 0}; }
Frame Skip::array(void*, const JsonPath&) { return Frame{nullptr, skipContainer(), {}, 0}; }

const ValueType* skipType() {
  static constexpr ValueType type{&Skip::null, &Skip::boolean, &Skip::number, &Skip::string, &Skip::object, &Skip::array};
  return &type;
}

void refuseText() { throw JsonDecodeFailure{"json: invalid string: ill-formed UTF-8"}; }

namespace {
// The powers of ten a double holds exactly.
constexpr std::array<double, 16> kExactPowersOfTen = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                      1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// Most stored numbers are short decimals ("164", "1.25"). With at most 15 digits, the digits form
// a whole number below 2^53 and the power of ten for those after the point is exact too: the one
// division then rounds as a correct conversion does. Anything else (an exponent, more digits) is
// left to the general conversion.
bool shortDecimal(std::string_view text, double& out) {
  const char* p = text.data();
  const char* const end = p + text.size();
  const bool negative = p != end && *p == '-';
  if (negative) ++p;
  std::uint64_t digits = 0;
  int count = 0;
  int fraction = 0;
  bool point = false;
  for (; p != end; ++p) {
    const unsigned digit = static_cast<unsigned char>(*p) - unsigned{'0'};
    if (digit <= 9) {
      if (++count > 15) return false;
      digits = digits * 10 + digit;
      fraction += point ? 1 : 0;
    } else if (*p == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  if (count == 0) return false;
  const double value = static_cast<double>(digits) / kExactPowersOfTen[static_cast<std::size_t>(fraction)];
  out = negative ? -value : value;
  return true;
}
}  // namespace

double toDouble(std::string_view text, const JsonPath& where) {
  double value = 0;
  if (shortDecimal(text, value)) return value;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec == std::errc() && end == text.data() + text.size()) return value;
  // Out of range: too small a number reads as the nearest double (zero, or a subnormal), as
  // strtod gives it; too large a one is refused.
  const std::string copy(text);
  errno = 0;
  value = std::strtod(copy.c_str(), nullptr);
  if (!std::isfinite(value)) outOfRange(text, where);
  return value;
}

bool isWholeNumber(std::string_view text) {
  if (text.find_first_of(".eE") != std::string_view::npos) return false;
  const char* const end = text.data() + text.size();
  if (text.starts_with('-')) {
    std::int64_t value = 0;
    return std::from_chars(text.data(), end, value).ec == std::errc();
  }
  std::uint64_t value = 0;
  return std::from_chars(text.data(), end, value).ec == std::errc();
}

Result<void> parseInto(std::string& text, Slot top, std::size_t maxDepth) {
  if (text.capacity() - text.size() < kScanSlack) text.reserve(text.size() + kScanSlack);
  // The in-place stream writes decoded strings back into the text, which ends in a NUL.
  rapidjson::InsituStringStream stream(text.data());
  return parse<rapidjson::kParseInsituFlag>(stream, text.size(), top, maxDepth);
}

}  // namespace quorvel::json_stream
