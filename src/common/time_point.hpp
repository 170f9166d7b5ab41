// A point in time with nanosecond resolution and the zone offset it was written or read with.
// Covers year 1 to 9999, so the zero point in time (0001-01-01T00:00:00Z, "no date") is a
// normal value.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/error.hpp"

namespace quorvel {

class TimePoint {
 public:
  // The zero point in time: year 1, January 1, midnight UTC.
  TimePoint() = default;

  // An instant given as seconds since 1970-01-01T00:00:00Z plus nanoseconds (0..999999999),
  // shown with the given offset east of UTC in seconds.
  static TimePoint fromUnix(std::int64_t unixSeconds, std::int32_t nanos = 0, std::int32_t offsetSeconds = 0);
  // The current time, shown in the local zone.
  static TimePoint now();
  // A local wall-clock time, shown with the local offset in force at that time.
  static TimePoint local(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                         std::int32_t nanos = 0);
  // A wall-clock time at a fixed offset east of UTC in seconds.
  static TimePoint withOffset(int year, int month, int day, int hour, int minute, int second, std::int32_t nanos,
                              std::int32_t offsetSeconds);

  bool isZero() const { return seconds_ == zeroSeconds && nanos_ == 0; }
  std::int64_t unixSeconds() const { return seconds_; }
  std::int32_t nanoseconds() const { return nanos_; }
  std::int32_t offsetSeconds() const { return offset_; }

  // Instants are compared; the offset does not matter.
  friend bool operator==(const TimePoint& a, const TimePoint& b) {
    return a.seconds_ == b.seconds_ && a.nanos_ == b.nanos_;
  }
  friend std::strong_ordering operator<=>(const TimePoint& a, const TimePoint& b) {
    if (auto c = a.seconds_ <=> b.seconds_; c != 0) return c;
    return a.nanos_ <=> b.nanos_;
  }
  // Same instant and same offset.
  bool identical(const TimePoint& other) const { return *this == other && offset_ == other.offset_; }

  // RFC 3339: 2023-09-15T00:00:00-04:00, 2024-01-02T03:04:05.123456789Z; fraction digits up to
  // nine with trailing zeros dropped; Z for a zero offset.
  std::string toRfc3339() const;
  // The same text written into `buffer` (long enough for any year from 0 to 9999), without
  // allocating; the text of other years is longer and is made by toRfc3339.
  using Rfc3339Buffer = std::array<char, 40>;
  std::string_view rfc3339(Rfc3339Buffer& buffer) const;
  static Result<TimePoint> parseRfc3339(std::string_view text);

  // Calendar fields of the wall-clock time at this point's offset.
  struct Civil {
    int year, month, day, hour, minute, second;
  };
  Civil civil() const;

  static constexpr std::int64_t zeroSeconds = -62135596800;  // 0001-01-01T00:00:00Z

 private:
  std::int64_t seconds_ = zeroSeconds;
  std::int32_t nanos_ = 0;
  std::int32_t offset_ = 0;
};

}  // namespace quorvel
