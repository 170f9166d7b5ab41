#include "platform/clock.hpp"

#include <ctime>

namespace quorvel::platform {

int localOffsetAt(std::int64_t unixSeconds) {
  const __time64_t t = static_cast<__time64_t>(unixSeconds);
  std::tm local{};
  if (_localtime64_s(&local, &t) != 0) return 0;
  // The local wall clock read as if it were UTC, less the instant itself.
  return static_cast<int>(_mkgmtime64(&local) - t);
}

std::int64_t localWallClockToUnix(int year, int month, int day, int hour, int minute, int second) {
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  local.tm_isdst = -1;
  return static_cast<std::int64_t>(_mktime64(&local));
}

}  // namespace quorvel::platform
