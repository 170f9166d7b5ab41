// The built-in CJA rate tables and the look-up of the rate valid at a point in time.
#pragma once

#include <optional>

#include "common/partial.hpp"
#include "common/records.hpp"
#include "common/settings.hpp"

namespace quorvel {

// The three built-in tables (hourly non-capital, hourly capital, mileage), built afresh on each
// call: every period runs from local midnight of its first day to local 23:59:59 of its last day,
// each end carrying the local offset in force on its own date.
RateSettings NewDefaultRatesSettings();

// The rates file: read as stored, or created from the built-in tables when missing.
Partial<RateSettings> CreateOrReadRatesSettings();

// What RefreshRatesSettings found: no rates file, the current tables, the tables of an earlier
// version (now replaced by the current ones), or tables of no version (kept as they are).
enum class RatesRefresh { Missing, Current, Replaced, Kept };

// Run at start. The program offers no way to edit the rate tables, so a rates file equal to the
// tables an earlier version wrote is replaced by the current tables (in one step, as every
// write); a file equal to no built-in tables is kept, and that is logged. Tables match when their
// units, rates and days are the same, whatever time zone they were written in.
Result<RatesRefresh> RefreshRatesSettings();

// The start of the latest period of the hourly tables (the date the rates shown are "as of").
std::optional<TimePoint> LatestHourlyRatesStart(const RateSettings& settings);

// The hourly table of a voucher type: non-capital for "CJA-20" and "CJA-21", capital for "CJA-30"
// and "CJA-31", an empty list for any other text (the comparison is case-sensitive).
RatePeriods GetServiceRates(const RateSettings& settings, const VoucherType& voucherType);

// The mileage table.
RatePeriods GetMileageRates(const RateSettings& settings);

// The period that applies at t: the first period in list order that contains t (both ends
// included, instants compared); when none does, the period with the earliest start if t lies
// before it, else the period with the latest end (ties go to the first in the list). Nothing only
// for an empty list.
std::optional<RatePeriod> Find(const RatePeriods& periods, const TimePoint& t);
// The rate of the period Find gives, without copying the period.
std::optional<float> FindRate(const RatePeriods& periods, const TimePoint& t);

}  // namespace quorvel
