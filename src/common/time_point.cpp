/*
 * Converts between calendar fields, Unix seconds and RFC 3339 text. Each way of building a time
 * here ends in fromUnix, which brings the nanoseconds into range. Parsing checks the text field by
 * field, then withOffset takes the zone offset away to get the instant. On the way out civil()
 * adds the offset back, and both formatters print the fields it gives. The local zone is looked up
 * through the platform clock.
 */
#include "common/time_point.hpp"

#include <chrono>

#include <date/date.h>

#include "platform/clock.hpp"

namespace quorvel {
namespace {

constexpr std::int64_t secondsPerDay = 86400;

// Days since 1970-01-01, negative before it: 1969-12-31 gives -1. The fields are not checked here;
// parseRfc3339 does that before it calls withOffset.
std::int64_t daysFromCivil(int year, int month, int day) {
  auto ymd = date::year{year} / date::month{static_cast<unsigned>(month)} / date::day{static_cast<unsigned>(day)};
  return date::sys_days{ymd}.time_since_epoch().count();
}

// Rounds down where plain division rounds toward zero, so for a positive b the remainder is never
// negative. Second -1 falls on day -1, not day 0, which leaves 86399, or 23:59:59 of the day
// before.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// The N decimal digits at `p` as a number; false when one of them is no digit. The caller has
// checked that the text is long enough.
template <std::size_t N>
[[gnu::always_inline]] inline bool digitsAt(const char* p, int& out) {
  int value = 0;
  for (std::size_t i = 0; i < N; ++i) {
    // A character below '0' wraps around to a huge unsigned value, so the one comparison below
    // refuses characters on both sides of the digits.
    const unsigned digit = static_cast<unsigned char>(p[i]) - unsigned{'0'};
    if (digit > 9) return false;
    value = value * 10 + static_cast<int>(digit);
  }
  out = value;
  return true;
}

// Knows leap years: February has 29 days in 2024 and 28 in 1900. The month must already be 1 to
// 12.
int daysInMonth(int year, int month) {
  return static_cast<int>(static_cast<unsigned>(
      (date::year{year} / date::month{static_cast<unsigned>(month)} / date::last).day()));
}

}  // namespace

TimePoint TimePoint::fromUnix(std::int64_t unixSeconds, std::int32_t nanos, std::int32_t offsetSeconds) {
  TimePoint t;
  // Nanoseconds outside 0..999999999 carry into the seconds: -1 becomes one second less and
  // 999999999. Comparison and formatting rely on nanos_ never being negative.
  t.seconds_ = unixSeconds + floorDiv(nanos, 1'000'000'000);
  t.nanos_ = static_cast<std::int32_t>(nanos - floorDiv(nanos, 1'000'000'000) * 1'000'000'000);
  t.offset_ = offsetSeconds;
  return t;
}

TimePoint TimePoint::now() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  std::int64_t secs = floorDiv(ns, 1'000'000'000);
  auto nanos = static_cast<std::int32_t>(ns - secs * 1'000'000'000);
  return fromUnix(secs, nanos, platform::localOffsetAt(secs));
}

TimePoint TimePoint::local(int year, int month, int day, int hour, int minute, int second, std::int32_t nanos) {
  std::int64_t secs = platform::localWallClockToUnix(year, month, day, hour, minute, second);
  // The offset is asked for at the resulting instant, because it can differ between dates in the
  // same zone.
  return fromUnix(secs, nanos, platform::localOffsetAt(secs));
}

TimePoint TimePoint::withOffset(int year, int month, int day, int hour, int minute, int second, std::int32_t nanos,
                                std::int32_t offsetSeconds) {
  // Offsets count east of UTC, so the instant is the wall time minus the offset: midnight at
  // -04:00 (-14400) is 04:00 UTC.
  std::int64_t wall = daysFromCivil(year, month, day) * secondsPerDay + hour * 3600 + minute * 60 + second;
  return fromUnix(wall - offsetSeconds, nanos, offsetSeconds);
}

TimePoint::Civil TimePoint::civil() const {
  std::int64_t wall = seconds_ + offset_;
  std::int64_t days = floorDiv(wall, secondsPerDay);
  std::int64_t rest = wall - days * secondsPerDay;
  date::year_month_day ymd{date::sys_days{date::days{days}}};
  return Civil{static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
               static_cast<int>(static_cast<unsigned>(ymd.day())), static_cast<int>(rest / 3600),
               static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60)};
}

std::string TimePoint::toRfc3339() const {
  Civil c = civil();
  std::string out = fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}", c.year, c.month, c.day, c.hour,
                                c.minute, c.second);
  if (nanos_ != 0) {
    // Nine digits keep the leading zeros: 1000000 ns is "001000000", trimmed to "001". A nonzero
    // value ensures that the trimming stops.
    std::string fraction = fmt::format("{:09d}", nanos_);
    while (fraction.back() == '0') fraction.pop_back();
    out += '.';
    out += fraction;
  }
  if (offset_ == 0) {
    out += 'Z';
  } else {
    int off = offset_ < 0 ? -offset_ : offset_;
    out += fmt::format("{}{:02d}:{:02d}", offset_ < 0 ? '-' : '+', off / 3600, off / 60 % 60);
  }
  return out;
}

std::string_view TimePoint::rfc3339(Rfc3339Buffer& buffer) const {
  const Civil c = civil();
  // The writer below has room for exactly four year digits, so other years give an empty view and
  // the caller must turn to toRfc3339. Otherwise the view points into the caller's buffer and
  // lives no longer than it.
  if (c.year < 0 || c.year > 9999) return {};
  char* out = buffer.data();
  auto put = [&out](int value, int width) {
    // Fills from the right, so short values get leading zeros: 7 in width 2 is "07".
    for (int i = width - 1; i >= 0; --i, value /= 10) out[i] = static_cast<char>('0' + value % 10);
    out += width;
  };
  put(c.year, 4);
  *out++ = '-';
  put(c.month, 2);
  *out++ = '-';
  put(c.day, 2);
  *out++ = 'T';
  put(c.hour, 2);
  *out++ = ':';
  put(c.minute, 2);
  *out++ = ':';
  put(c.second, 2);
  if (nanos_ != 0) {
    *out++ = '.';
    int fraction = nanos_, digits = 9;
    // Each dropped zero shortens the width too, which keeps the leading zeros: 1000000 ends as 1
    // in width 3, written "001".
    while (fraction % 10 == 0) {
      fraction /= 10;
      --digits;
    }
    put(fraction, digits);
  }
  if (offset_ == 0) {
    *out++ = 'Z';
  } else {
    const int off = offset_ < 0 ? -offset_ : offset_;
    *out++ = offset_ < 0 ? '-' : '+';
    put(off / 3600, 2);
    *out++ = ':';
    put(off / 60 % 60, 2);
  }
  return std::string_view(buffer.data(), static_cast<std::size_t>(out - buffer.data()));
}

Result<TimePoint> TimePoint::parseRfc3339(std::string_view s) {
  auto bad = [&](std::string_view why) { return fail("parsing time \"{}\": {}", s, why); };
  int year, month, day, hour, minute, second;
  const char* p = s.data();
  // The length is tested first; the reads after it reach index 18 at most.
  if (s.size() < 19 || !digitsAt<4>(p, year) || p[4] != '-' || !digitsAt<2>(p + 5, month) || p[7] != '-' ||
      !digitsAt<2>(p + 8, day) || p[10] != 'T' || !digitsAt<2>(p + 11, hour) || p[13] != ':' ||
      !digitsAt<2>(p + 14, minute) || p[16] != ':' || !digitsAt<2>(p + 17, second)) {
    return bad("not in the form 2006-01-02T15:04:05Z07:00");
  }
  if (month < 1 || month > 12) return bad("month out of range");
  // Must follow the month check, since daysInMonth needs a real month. 2023-02-29 is refused here.
  if (day < 1 || day > daysInMonth(year, month)) return bad("day out of range");
  if (hour > 23) return bad("hour out of range");
  if (minute > 59) return bad("minute out of range");
  if (second > 59) return bad("second out of range");

  std::size_t pos = 19;
  std::int32_t nanos = 0;
  if (pos < s.size() && s[pos] == '.') {
    std::size_t start = ++pos;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
    std::size_t count = pos - start;
    if (count == 0 || count > 9) return bad("fraction of a second must have 1 to 9 digits");
    // Pads on the right to nine digits: ".5" gives 500000000. With at most nine digits the value
    // fits 32 bits.
    for (std::size_t i = 0; i < 9; ++i) nanos = nanos * 10 + (i < count ? s[start + i] - '0' : 0);
  }

  std::int32_t offset = 0;
  if (pos < s.size() && s[pos] == 'Z') {
    ++pos;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    int oh, om;
    // Sign, two digits, colon and two digits make six characters; the length test comes before any
    // of them is read.
    if (pos + 6 > s.size() || !digitsAt<2>(p + pos + 1, oh) || p[pos + 3] != ':' || !digitsAt<2>(p + pos + 4, om)) {
      return bad("bad zone offset");
    }
    if (oh > 23 || om > 59) return bad("zone offset out of range");
    // The sign covers hours and minutes together: -04:30 is -(14400 + 1800) = -16200.
    offset = (oh * 3600 + om * 60) * (s[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return bad("missing zone offset");
  }
  if (pos != s.size()) return bad("extra text after the time");
  return withOffset(year, month, day, hour, minute, second, nanos, offset);
}

}  // namespace quorvel
