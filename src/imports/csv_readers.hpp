// The readers of delimited exports: Clio and TimeSolv (comma-separated, fixed columns), Billings Pro
// (tab-separated, fixed columns) and Sage Timeslips (comma-separated, columns found by header name).
#pragma once

#include <memory>
#include <string_view>
#include <vector>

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

// What an export of a delimited program must look like for its reader to take it, as the reader
// itself reads it: the separator, whether every row has as many fields as the heading row, the
// headings the program writes (when it writes known ones), and the column whose texts tell a row's
// kind. recognise.hpp checks a chosen file against it before anything is counted.
struct ExportShape {
  std::string_view format;
  char separator;
  bool equalFieldCounts;
  // The headings of the first columns, in order, when the program writes fixed ones (Clio); empty
  // when its headings are not known.
  std::vector<std::string_view> leadingHeadings;
  // Headings the reader finds by name wherever they stand (Sage Timeslips).
  std::vector<std::string_view> namedHeadings;
  // The column that tells a row's kind, and the kinds the reader takes as services or expenses.
  std::size_t kindColumn;
  std::vector<std::string_view> kinds;
  bool kindsIgnoreCase;
  // The fields a row of the export has at least.
  std::size_t minFields;
};

// The shape of the export of a delimited format; nullptr for Excel and unknown formats.
const ExportShape* exportShape(std::string_view format);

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
