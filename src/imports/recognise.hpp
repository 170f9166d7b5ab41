// Which billing program an export file seems to come from, so that a file picked under the wrong
// program can be named for what it is ("This looks like a Clio export").
#pragma once

#include <string>
#include <string_view>

namespace quorvel::imports {

// How much of a file is looked at: its first rows are enough.
inline constexpr std::size_t kRecogniseBytes = 64u << 10;
inline constexpr std::size_t kRecogniseRows = 25;

// The format key (`import_source`) of the program whose export `head` (the start of a file) looks
// like, or empty when it looks like none of them or like more than one. What decides:
// - an Excel workbook is a zip archive;
// - Billings Pro writes tab-separated rows whose ninth field is "Timed", "Expense", "Mileage" or
//   "Quantity";
// - Sage Timeslips' header names its columns ("Transaction Date", "Transaction Type (Short)", ...);
// - Clio's rows start with "TimeEntry" or "ExpenseEntry", TimeSolv's with "Time" or "Expense"
//   (and run to at least 15 fields).
std::string_view recogniseExport(std::string_view head);

// The same for a file: its first kRecogniseBytes bytes; empty when it cannot be read.
std::string_view recogniseExportFile(const std::string& path);

}  // namespace quorvel::imports
