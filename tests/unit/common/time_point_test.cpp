/*
 * Turns points in time into RFC 3339 text and back, compares them, and builds them from local
 * calendar dates. Parsing gives a result that may hold an error, so the tests look at it before
 * using the value, except where the literal is known to parse. Equal instants and identical values
 * are separate questions here, since a point also carries its offset.
 */
#include "common/time_point.hpp"

#include <cstdlib>
#include <ctime>

#include <gtest/gtest.h>

#include "support/scoped.hpp"

namespace quorvel {
namespace {

TEST(TimePoint, ZeroIsYearOneUtc) {
  TimePoint zero;
  EXPECT_TRUE(zero.isZero());
  EXPECT_EQ(zero.toRfc3339(), "0001-01-01T00:00:00Z");
  auto parsed = TimePoint::parseRfc3339("0001-01-01T00:00:00Z");
  ASSERT_TRUE(parsed);
  EXPECT_TRUE(parsed->isZero());
}

TEST(TimePoint, WritesFractionAndOffsetAndReadsThemBack) {
  struct Case {
    const char* text;
    std::int64_t unix;
    std::int32_t nanos;
    std::int32_t offset;
  };
  // Nanoseconds count forward from the whole second, so the moment just before 1970 is -1 with 1
  // nanosecond, not 0 with a negative part. The offset is subtracted to reach UTC: midnight at
  // -04:00 is 04:00Z.
  const Case cases[] = {
      {"2023-09-15T00:00:00-04:00", 1694750400, 0, -4 * 3600},
      {"2024-02-29T23:59:59.123456789+05:30", 1709231399, 123456789, 5 * 3600 + 1800},
      {"2024-01-02T03:04:05.5Z", 1704164645, 500000000, 0},
      {"1969-12-31T23:59:59.000000001Z", -1, 1, 0},
      {"9999-12-31T23:59:59.999999999-23:59", 253402300799 + 23 * 3600 + 59 * 60, 999999999, -(23 * 3600 + 59 * 60)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = TimePoint::parseRfc3339(c.text);
    ASSERT_TRUE(parsed) << parsed.error().message;
    EXPECT_EQ(parsed->unixSeconds(), c.unix);
    EXPECT_EQ(parsed->nanoseconds(), c.nanos);
    EXPECT_EQ(parsed->offsetSeconds(), c.offset);
    EXPECT_EQ(parsed->toRfc3339(), c.text);
  }
}

TEST(TimePoint, TrailingZerosOfTheFractionAreDroppedAndZeroOffsetIsZ) {
  auto parsed = TimePoint::parseRfc3339("2023-01-01T12:00:00.120000000+00:00");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->toRfc3339(), "2023-01-01T12:00:00.12Z");
}

TEST(TimePoint, ComparesInstantsWhateverTheOffset) {
  auto a = *TimePoint::parseRfc3339("2023-09-15T00:00:00-04:00");
  auto b = *TimePoint::parseRfc3339("2023-09-15T04:00:00Z");
  EXPECT_EQ(a, b);
  // Same instant, different offsets (-4 hours and zero), so identical must tell them apart
  // although == does not.
  EXPECT_FALSE(a.identical(b));
  EXPECT_LT(a, *TimePoint::parseRfc3339("2023-09-15T04:00:00.000000001Z"));
}

TEST(TimePoint, RejectsMalformedText) {
  for (const char* bad : {"", "2023-09-15", "2023-09-15T00:00:00", "2023-13-01T00:00:00Z", "2023-02-29T00:00:00Z",
                          "2023-09-15 00:00:00Z", "2023-09-15T24:00:00Z", "2023-09-15T00:00:00.Z",
                          "2023-09-15T00:00:00.1234567890Z", "2023-09-15T00:00:00+0400", "2023-09-15T00:00:00Zx",
                          "2023-9-15T00:00:00Z", "2023-09-15T0a:00:00Z", "2O23-09-15T00:00:00Z",
                          "2023-09-15T00:00:00+04:0", "2023-09-15T00:00:00+04", "2023-09-15T00:00:00-04:00x",
                          "2023-09-15T00:00:00+4:00"}) {
    SCOPED_TRACE(bad);
    auto parsed = TimePoint::parseRfc3339(bad);
    ASSERT_FALSE(parsed);
    EXPECT_NE(parsed.error().message.find("parsing time"), std::string::npos);
  }
}

TEST(TimePoint, LocalTimesCarryTheOffsetInForceOnThatDay) {
  // The guard needs a name: a temporary would be gone before the calls to local. New York is at
  // -04:00 in September and -05:00 in February.
  testing::ScopedTimeZone zone("America/New_York");
  EXPECT_EQ(TimePoint::local(2023, 9, 15).toRfc3339(), "2023-09-15T00:00:00-04:00");
  EXPECT_EQ(TimePoint::local(2014, 2, 28, 23, 59, 59).toRfc3339(), "2014-02-28T23:59:59-05:00");
}

}  // namespace
}  // namespace quorvel
