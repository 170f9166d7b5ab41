// Local time zone look-ups. The zone is the machine's (on POSIX systems it follows TZ).
#pragma once

#include <cstdint>

namespace quorvel::platform {

// Offset from UTC, in seconds east, of the local zone at the given instant (seconds since 1970 UTC).
int localOffsetAt(std::int64_t unixSeconds);

// The instant (seconds since 1970 UTC) of a local wall-clock time. A time that a clock change skips
// or repeats is resolved as the C library resolves it.
std::int64_t localWallClockToUnix(int year, int month, int day, int hour, int minute, int second);

}  // namespace quorvel::platform
