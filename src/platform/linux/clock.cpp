/*
 * Relates Unix time to the machine's local time zone through the C library.
 */
#include "platform/clock.hpp"

#include <ctime>

namespace quorvel::platform {

int localOffsetAt(std::int64_t unixSeconds) {
  std::time_t t = static_cast<std::time_t>(unixSeconds);
  std::tm local{};
  if (localtime_r(&t, &local) == nullptr) return 0;
  return static_cast<int>(local.tm_gmtoff);
}

std::int64_t localWallClockToUnix(int year, int month, int day, int hour, int minute, int second) {
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  // Minus one lets mktime work out whether daylight saving time applies at that moment; zero would
  // force standard time.
  local.tm_isdst = -1;
  return static_cast<std::int64_t>(mktime(&local));
}

}  // namespace quorvel::platform
