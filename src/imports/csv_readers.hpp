// The readers of delimited exports: Clio and TimeSolv (comma-separated, fixed columns), Billings Pro
// (tab-separated, fixed columns) and Sage Timeslips (comma-separated, columns found by header name).
#pragma once

#include <memory>

#include "common/logging.hpp"
#include "imports/reader.hpp"

namespace quorvel::imports {

std::unique_ptr<Reader> NewClioReader(std::unique_ptr<ImportFile> file, const RatePeriods& serviceRatePeriods,
                                      const RatePeriods& expenseRatePeriods);
std::unique_ptr<Reader> NewTimeSolvReader(std::unique_ptr<ImportFile> file, const RatePeriods& serviceRatePeriods,
                                          const RatePeriods& expenseRatePeriods);
std::unique_ptr<Reader> NewBillingsProReader(std::unique_ptr<ImportFile> file, const RatePeriods& serviceRatePeriods,
                                             const RatePeriods& expenseRatePeriods);
std::unique_ptr<Reader> NewSageTimeslipsReader(std::unique_ptr<ImportFile> file,
                                               const RatePeriods& serviceRatePeriods,
                                               const RatePeriods& expenseRatePeriods);

// The column of each Sage Timeslips value, counted from 0.
struct ColumnIndexes {
  std::size_t Type = 1;
  std::size_t Time = 4;
  std::size_t Quantity = 6;
  std::size_t Rate = 7;
  std::size_t Date = 9;
  std::size_t Category = 12;
  std::size_t Description = 21;
  bool operator==(const ColumnIndexes&) const = default;
};

// The defaults, overridden by every header field that names a column exactly (a later match wins).
ColumnIndexes sniffColumnIndexes(const Row& header);

// Hours and minutes of the first "H:M" (or, with seconds, "H:M:S") in a text, as hours; nothing
// when the text holds no such time. Seconds are ignored.
std::optional<float> hoursFromClockTime(std::string_view text, bool withSeconds, const logging::Logger& log);

}  // namespace quorvel::imports
