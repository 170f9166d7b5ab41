/*
 * Runs the free-form date parser over two tables: texts it has to read, with the exact RFC 3339
 * form each must give, and texts it has to refuse, with an error that quotes them. Both run in a
 * fixture that pins the local time zone, since a text without a zone takes its offset from there.
 */
#include "common/date_parser.hpp"

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/scoped.hpp"

namespace quorvel {
namespace {

// Texts without a zone are local time: pin the zone so the expected offsets are known
// (New York: -04:00 in summer, -05:00 in winter).
class DateParser : public ::testing::Test {
 private:
  // gtest builds a new fixture for each test, so the zone is set before the body runs and held
  // until the body is done.
  testing::ScopedTimeZone zone_{"America/New_York"};
};

TEST_F(DateParser, ReadsDatesWithOrWithoutTimeAndZone) {
  struct Case {
    const char* text;
    const char* expected;
  };
  // The offset depends on the date as well as the zone: 9/15 gives -04:00 and 1/5 gives -05:00.
  // The year 68 falls in the 2000s and 69 in the 1900s, so 12/31/68 is 2068 and 12/31/69 is 1969.
  // Output drops the trailing zeros of a fraction, .120 becoming .12, and UTC is written as Z.
  const Case cases[] = {
      // numeric, month first; two-digit years pivot at 69
      {"9/15/2023", "2023-09-15T00:00:00-04:00"},
      {"09/15/2023", "2023-09-15T00:00:00-04:00"},
      {"9-15-2023", "2023-09-15T00:00:00-04:00"},
      {"9.15.2023", "2023-09-15T00:00:00-04:00"},
      {"9/15/23", "2023-09-15T00:00:00-04:00"},
      {"12/31/68", "2068-12-31T00:00:00-05:00"},
      {"12/31/69", "1969-12-31T00:00:00-05:00"},
      {"2/29/2024", "2024-02-29T00:00:00-05:00"},
      {"  1/2/2024\t", "2024-01-02T00:00:00-05:00"},
      // year first
      {"2023-09-15", "2023-09-15T00:00:00-04:00"},
      {"2023/01/05", "2023-01-05T00:00:00-05:00"},
      // month names, with or without a weekday
      {"Sep 15, 2023", "2023-09-15T00:00:00-04:00"},
      {"September 15 2023", "2023-09-15T00:00:00-04:00"},
      {"Sept. 15, 2023", "2023-09-15T00:00:00-04:00"},
      {"DECEMBER 1, 2023", "2023-12-01T00:00:00-05:00"},
      {"15 Sep 2023", "2023-09-15T00:00:00-04:00"},
      {"15-Sep-2023", "2023-09-15T00:00:00-04:00"},
      {"5-jan-24", "2024-01-05T00:00:00-05:00"},
      {"15/Sep/2023", "2023-09-15T00:00:00-04:00"},
      {"Fri, Sep 15, 2023", "2023-09-15T00:00:00-04:00"},
      {"Friday September 15, 2023", "2023-09-15T00:00:00-04:00"},
      {"Thurs. Jan 4 2024", "2024-01-04T00:00:00-05:00"},
      // times of day, local
      {"9/15/2023 14:30", "2023-09-15T14:30:00-04:00"},
      {"9/15/2023 2:30 PM", "2023-09-15T14:30:00-04:00"},
      {"9/15/2023 2:30:15 pm", "2023-09-15T14:30:15-04:00"},
      {"1/2/2024 12:05 AM", "2024-01-02T00:05:00-05:00"},
      {"1/2/2024 12:05PM", "2024-01-02T12:05:00-05:00"},
      {"1/2/2024 9 am", "2024-01-02T09:00:00-05:00"},
      {"2023-09-15 14:30:00", "2023-09-15T14:30:00-04:00"},
      {"2023-09-15T14:30", "2023-09-15T14:30:00-04:00"},
      {"2023-09-15T14:30:00.120", "2023-09-15T14:30:00.12-04:00"},
      {"Sep 15, 2023, 2:30 PM", "2023-09-15T14:30:00-04:00"},
      // explicit zones keep their offset
      {"2023-09-15T10:30:00Z", "2023-09-15T10:30:00Z"},
      {"2023-09-15T10:30:00-04:00", "2023-09-15T10:30:00-04:00"},
      {"2024-01-02T03:04:05.123456789+05:30", "2024-01-02T03:04:05.123456789+05:30"},
      {"9/15/2023 10:30 -0700", "2023-09-15T10:30:00-07:00"},
      {"9/15/2023 10:30 +01", "2023-09-15T10:30:00+01:00"},
      {"1/2/2024 10:30 UTC", "2024-01-02T10:30:00Z"},
      {"Fri Sep 15 2023 10:30:00 GMT-0400", "2023-09-15T10:30:00-04:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parseFreeFormDate(c.text);
    ASSERT_TRUE(parsed) << parsed.error().text();
    // Compared as text, not as an instant: 10:30Z and 06:30-04:00 are the same moment, but the
    // offset that was given has to be kept.
    EXPECT_EQ(parsed->toRfc3339(), c.expected);
  }
}

TEST_F(DateParser, RejectsWhatIsNoDateNamingTheText) {
  // A date that fails month first is not tried day first: 15/9/2023 is refused, not taken as 15
  // September. 2/29/2023 fails where 2/29/2024 passes above, because 2023 is no leap year. With AM
  // or PM the hour 0 and hours above 12 are refused.
  for (const char* text : {
           "", "   ",
           // numbers alone
           "2023", "45000", "20230915",
           // impossible values
           "2/30/2023", "2/29/2023", "13/1/2023", "15/9/2023", "0/10/2023", "9/0/2023", "0000-01-01",
           "Sep 31, 2023", "9/15/2023 25:00", "9/15/2023 24:00", "9/15/2023 14:60", "9/15/2023 14:30:60",
           "9/15/2023 13:00 PM", "9/15/2023 0:30 am", "2023-09-15T10:30:00+24:00",
           // incomplete or malformed
           "9/15", "Sep 2023", "9/15-2023", "9/15/023", "2023-9", "Foo 15, 2023", "Friday", "9/15/2023 14",
           "9/15/2023 2:5", "2023-09-15T", "Sep 15, 2023,", "9/15/2023 14:30 +", "2023-09-15T10:30:00.Z",
           // trailing garbage, unknown zones, a zone without a time
           "9/15/2023 abc", "9/15/2023 14:30 EST", "9/15/2023 14:30 GMT+", "2023-09-15Z", "9/15/2023 (Friday)",
           "9/15/2023 9/16/2023", "9/15/2023 14:30 Z 1",
       }) {
    SCOPED_TRACE(text);
    auto parsed = parseFreeFormDate(text);
    ASSERT_FALSE(parsed) << parsed->toRfc3339();
    // rfind from position 0 matches only at the start, so the message may go on with a reason. The
    // text is quoted as given: three blanks stay three blanks.
    EXPECT_EQ(parsed.error().text().rfind(fmt::format("could not parse date \"{}\"", text), 0), 0u)
        << parsed.error().text();
  }
}

}  // namespace
}  // namespace quorvel
