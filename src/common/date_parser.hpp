// The free-form date parser: reads the dates that billing exports hold and that users type into a
// point in time. The slip readers and slip editing share it.
//
// A date in one of these forms (month names full, in three letters or as "Sept", any case, with
// or without a full stop):
//   9/15/2023   09/15/2023   9-15-2023   9.15.2023   9/15/23      numbers, month first
//   2023-09-15   2023/09/15   2023.09.15                        numbers, year first
//   Sep 15, 2023   September 15 2023   Sept. 15, 2023          month name first
//   15 Sep 2023   15-Sep-2023   15/Sep/23                      day first, month name
// optionally after a weekday ("Fri, Sep 15, 2023", "Friday September 15, 2023"; the weekday is
// not checked against the date), and optionally followed, after a space, a "T" or a comma, by a
// time of day: "14:30", "14:30:00", "14:30:00.125", "2:30 PM", "2:30:15 pm", "2 PM".
// A time of day may end with a zone: "Z", "UTC", "GMT", or an offset "+05:30", "-0400", "-04",
// alone or after UTC/GMT ("GMT-0400"). So RFC 3339 date-times are read too.
//
// Two-digit years 00 to 68 are 2000 to 2068, 69 to 99 are 1969 to 1999.
// Without a zone the text is local time, carrying the local offset in force at that time; a date
// without a time of day is local midnight. White space around and between the parts is ignored.
// Not read: day-first numeric dates (15/9/2023 is month 15), zone abbreviations other than UTC and
// GMT ("EST"), and numbers alone ("2023", "45000").
#pragma once

#include <string_view>

#include "common/error.hpp"
#include "common/time_point.hpp"

namespace quorvel {

// The point in time the text names, or the error `could not parse date "TEXT"` (with the reason
// appended when the text has a known form but an impossible value, such as February 30).
Result<TimePoint> parseFreeFormDate(std::string_view text);

}  // namespace quorvel
