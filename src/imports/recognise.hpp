// Which billing program an export file seems to come from, so that a file picked under the wrong
// program can be named for what it is ("This looks like a Clio export").
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/error.hpp"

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

// Why a file chosen as an export of `format` cannot be one, told plainly (fileProblem in
// reader.hpp) before anything is counted or imported; nothing when it may be one. `head` is the
// start of the file, `whole` tells whether it is all of it. Judged as the format's reader reads:
// - a file of nothing but white space is empty;
// - an Excel template is a workbook, a zip archive (and not a Word or PowerPoint document);
// - Clio's heading row starts with its column headings (Type, Date), Sage Timeslips' names one of
//   the columns its reader looks for; either passes too when its rows look like the program's;
// - TimeSolv's and Billings Pro's headings are not known, so their rows decide: enough columns,
//   with a kind the reader takes in the kind column. A heading row alone with enough columns
//   passes (and then holds no slips).
std::optional<Error> checkExport(std::string_view head, bool whole, std::string_view format);

// The same for a file: its first kRecogniseBytes bytes. A file that cannot be opened is refused.
std::optional<Error> checkExportFile(const std::string& path, std::string_view format);

}  // namespace quorvel::imports
