#include "platform/clock.hpp"

#include <chrono>

#include "platform/windows/win32.hpp"

// The Windows zone rules (with the year-by-year changes Windows keeps for each zone), rather than
// the C library's, which knows only the rules of its TZ setting.
namespace quorvel::platform {

namespace {

constexpr std::int64_t kTicksPerSecond = 10'000'000;        // FILETIME counts 100 ns ticks
constexpr std::int64_t kUnixEpochTicks = 116444736000000000;  // 1970-01-01 as a FILETIME

bool toSystemTime(std::int64_t unixSeconds, SYSTEMTIME& out) {
  const std::int64_t ticks = unixSeconds * kTicksPerSecond + kUnixEpochTicks;
  if (ticks < 0) return false;
  FILETIME file{static_cast<DWORD>(ticks & 0xFFFFFFFF), static_cast<DWORD>(ticks >> 32)};
  return FileTimeToSystemTime(&file, &out) != 0;
}

bool toUnix(const SYSTEMTIME& time, std::int64_t& out) {
  FILETIME file{};
  if (!SystemTimeToFileTime(&time, &file)) return false;
  const std::int64_t ticks = (static_cast<std::int64_t>(file.dwHighDateTime) << 32) | file.dwLowDateTime;
  out = (ticks - kUnixEpochTicks) / kTicksPerSecond;
  return true;
}

}  // namespace

int localOffsetAt(std::int64_t unixSeconds) {
  DYNAMIC_TIME_ZONE_INFORMATION zone{};
  if (GetDynamicTimeZoneInformation(&zone) == TIME_ZONE_ID_INVALID) return 0;
  SYSTEMTIME utc{}, local{};
  TIME_ZONE_INFORMATION rules{};  // the zone's rules in that year
  std::int64_t wall = 0;
  if (!toSystemTime(unixSeconds, utc) || !GetTimeZoneInformationForYear(utc.wYear, &zone, &rules) ||
      !SystemTimeToTzSpecificLocalTime(&rules, &utc, &local) || !toUnix(local, wall)) {
    return 0;
  }
  return static_cast<int>(wall - unixSeconds);
}

std::int64_t localWallClockToUnix(int year, int month, int day, int hour, int minute, int second) {
  // Fields out of their range carry over into the next, as mktime's do.
  std::chrono::year_month month1 = std::chrono::year{year} / 1;
  month1 += std::chrono::months{month - 1};
  const auto date = std::chrono::sys_days{month1 / 1} + std::chrono::days{day - 1};
  const std::int64_t wall = std::int64_t{date.time_since_epoch().count()} * 86400 + std::int64_t{hour} * 3600 +
                            std::int64_t{minute} * 60 + second;
  // The offset in force at the wall-clock time read as UTC, then at the instant that gives: a
  // time a clock change skips or repeats resolves to one of its neighbours, as mktime's does.
  const std::int64_t guess = wall - localOffsetAt(wall);
  return wall - localOffsetAt(guess);
}

}  // namespace quorvel::platform
