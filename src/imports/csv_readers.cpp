/*
 * Turns the rows of four delimited exports into slips. Each factory goes through make, which looks
 * up the format's separator and field-count rule, builds the reader and takes off the heading row,
 * so the first ReadInto sees a data row. Bytes pass from the ImportFile through a CsvParser to one
 * row at a time; the shared base fetches the row and the concrete reader maps its columns to the
 * slip. Service hours are priced from the service rates, while an expense takes its rate from the
 * row unless the Clio or Billings Pro reader finds it to be mileage.
 */
#include "imports/csv_readers.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "bills/cja_codes.hpp"
#include "common/logging.hpp"
#include "imports/csv.hpp"

namespace quorvel::imports {

using logging::kv;

namespace {

// Accepts ASCII digits only, whatever the locale, so the runs found below hold nothing
// std::from_chars would stop at.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The first clock time in the text: runs of digits joined by colons, two runs (hours and
// minutes) or three (and seconds), each run as long as it goes. Only a run's first digit can
// start a match, since a start inside a run meets the same colon or lack of one.
std::optional<std::vector<std::string_view>> findClockTime(std::string_view text, std::size_t parts) {
  // In "ref 7 1:45" with two parts, the 7 starts a try but no colon follows it, so the search
  // moves on and the 1 gives the runs 1 and 45.
  for (std::size_t start = 0; start < text.size(); ++start) {
    if (!isDigit(text[start]) || (start > 0 && isDigit(text[start - 1]))) continue;
    std::vector<std::string_view> runs;
    std::size_t at = start;
    while (runs.size() < parts) {
      if (!runs.empty()) {
        // With three parts, "1:30" stops here after two runs, and the later try from the 3 finds
        // one run, so the text yields nothing.
        if (at >= text.size() || text[at] != ':') break;
        ++at;
      }
      const std::size_t from = at;
      while (at < text.size() && isDigit(text[at])) ++at;
      // A colon with no digit after it ends the try, so no empty run gets into the list.
      if (at == from) break;
      // The runs are views into `text` and hold only as long as the caller's characters do.
      runs.push_back(text.substr(from, at - from));
    }
    // Text after the wanted parts is not looked at: "1:45:30" with two parts answers 1 and 45.
    if (runs.size() == parts) return runs;
  }
  return std::nullopt;
}

// The field at a column, or nothing when the row is not that long.
const std::string* column(const Row& row, std::size_t index) { return index < row.size() ? &row[index] : nullptr; }
// A row that is not const picks this overload, and its plain pointer in turn picks the setText
// that moves.
std::string* column(Row& row, std::size_t index) { return index < row.size() ? &row[index] : nullptr; }

// A missing or unreadable number leaves Units as it was rather than setting it to 0.
void setUnits(Slip& slip, const std::string* field) {
  if (field == nullptr) return;
  if (auto value = parseNumber(*field)) slip.Units = *value;
}
void setRate(Slip& slip, const std::string* field) {
  if (field == nullptr) return;
  if (auto value = parseNumber(*field)) slip.Rate = *value;
}
void setText(std::string& target, const std::string* field) {
  if (field != nullptr) target = *field;
}
// The same, taking the text out of a row that is read once.
void setText(std::string& target, std::string* field) {
  // The row's field is in a moved-from state afterwards, so later tests must look at the slip's
  // text and not at that column again.
  if (field != nullptr) target = std::move(*field);
}

// Shared by the readers and by the kinds in exportShape, so a file checked against its shape is
// held to the same spelling the reader compares with.
constexpr std::string_view kClioService = "TimeEntry", kClioExpense = "ExpenseEntry";
constexpr std::string_view kTimeSolvService = "Time", kTimeSolvExpense = "Expense";

// A delimited reader's slip starts with an empty list of errors, written [] rather than null.
void startSlip(Slip& slip) { slip.ValidationErrors.markFilled(); }

// The common part of the four readers: the file, the reading chain and the CSV parser over it,
// the rate lists, and the reading of one row.
class DelimitedReader : public Reader {
 public:
  // The parser's source reads through file_, because the `file` parameter has already been moved
  // from when the lambda is made.
  DelimitedReader(std::unique_ptr<ImportFile> file, const RatePeriods& service, const RatePeriods& expense,
                  char separator, bool equalFieldCounts, const logging::Logger& log, std::string_view program)
      : program_(program),
        file_(std::move(file)),
        parser_(std::make_unique<CsvParser>(
            [file = file_.get()](char* buffer, std::size_t size) { return file->read(buffer, size); }, separator,
            equalFieldCounts)),
        service_(service),
        expense_(expense),
        log_(log) {}

  Result<void> Close() override {
    log_.Debug("enter");
    // The parser goes first, since its source holds a plain pointer to the file.
    parser_.reset();
    Result<void> closed;
    // The file is dropped whether or not closing it worked, and the failure is still answered. A
    // second Close finds no file and succeeds.
    if (file_) closed = file_->close();
    file_.reset();
    log_.Debug("exit");
    return closed;
  }

  double FractionRead() const override { return file_ ? file_->fractionRead() : 0; }

 protected:
  // The next row; a failure (the end of the input included) is logged with `failureMessage` on
  // `failureLog`.
  std::expected<Row, ReadFailure> nextRow(const logging::Logger& failureLog, std::string_view failureMessage) {
    // Close removes the parser, so a read after it gets this error instead of going through a null
    // pointer.
    if (!parser_) return std::unexpected(readFailed(Error{"the reader is closed"}));
    auto row = parser_->next();
    if (!row) {
      // The log gets the parser's own message, while the caller gets the wording of rowProblem.
      failureLog.Error(failureMessage, kv("error", row.error().message));
      return std::unexpected(readFailed(rowProblem(row.error())));
    }
    // Two layers: the outer result tells whether parsing worked, the inner optional whether there
    // was a row left.
    if (!*row) {
      // The end of the file is how every import ends, not a failure.
      failureLog.Debug("End of file");
      return std::unexpected(endOfInput());
    }
    return std::move(**row);
  }

  // A row that could not be read, told as the user sees the file in a spreadsheet (the heading row
  // is row 1), with the parser's own message beneath.
  Error rowProblem(const Error& parsed) const {
    const std::size_t row = parser_->rowNumber();
    switch (parser_->stop()) {
      case CsvParser::Stop::FieldCount:
        // With 17 headings and a fifth row of 16 fields this reads "row 5 has 16 columns, the
        // headings have 17".
        return fileProblem(fmt::format("row {} has {} columns, the headings have {}: export the file again from {}", row,
                                       parser_->fieldsFound(), parser_->fieldsExpected(), program_),
                           parsed.message);
      case CsvParser::Stop::Syntax:
        return fileProblem(fmt::format("row {} is not written the way {} writes its exports: export the file again "
                                       "from {}",
                                       row, program_, program_),
                           parsed.message);
      default:
        return fileProblem("The file could not be read to its end", parsed.message);
    }
  }

  // The same for the readers that skip rows holding nothing: such a row is "empty row".
  std::expected<Row, ReadFailure> nextFilledRow() {
    static const logging::Logger& importLog = logging::GetLogger("Import");
    auto row = nextRow(importLog, "Failed to open file");
    // The empty row has already been taken from the parser, so the next call goes on with the row
    // after it.
    if (row && isEmptyRow(*row)) return std::unexpected(emptyRow());
    return row;
  }

  // The slip type a kind text stands for (compared exactly).
  static std::string_view classify(const std::string* kind, std::string_view service, std::string_view expense) {
    // A missing column, or a text that differs only in case such as "timeentry", ends up as
    // Skipped.
    if (kind != nullptr && *kind == service) return slip_type::Service;
    if (kind != nullptr && *kind == expense) return slip_type::Expense;
    return slip_type::Skipped;
  }

  void setDate(Slip& slip, const std::string* field) {
    if (field != nullptr) slip.Date = dates_.parse(*field);
  }

  // A service slip's hours, when they could be read, priced from the hourly table.
  void setServiceHours(Slip& slip, std::optional<float> hours) {
    // Without hours neither Units nor the rate is touched. Units must be set before price is
    // handed the slip, and the readers have set Date by then too.
    if (!hours) return;
    slip.Units = *hours;
    service_.price(slip);
  }
  static std::optional<float> numberAt(const Row& row, std::size_t index) {
    const std::string* field = column(row, index);
    return field ? parseNumber(*field) : std::nullopt;
  }

  // Reads and drops the header row; a failure leaves an empty header.
  Row readHeader() {
    // With equalFieldCounts this row also sets the length every later row must have. A failure is
    // not logged or passed on here.
    auto row = parser_->next();
    if (row && *row) return std::move(**row);
    return {};
  }

  std::string_view program_;
  // Must stay declared before parser_: members are built in this order and destroyed in reverse,
  // so the file is there when the parser's source takes its pointer and outlives the parser.
  std::unique_ptr<ImportFile> file_;
  std::unique_ptr<CsvParser> parser_;
  RateCache service_;
  RateCache expense_;
  const logging::Logger& log_;
  DateCache dates_;
};

// Reads Clio rows by fixed position. The slip is touched only once a row has been read, and a
// column the row lacks leaves its value alone, so what the slip held before can remain.
class ClioReader final : public DelimitedReader {
 public:
  using DelimitedReader::DelimitedReader;
  void start() { readHeader(); }

  ReadStatus ReadInto(Slip& slip) override {
    auto row = nextFilledRow();
    if (!row) return std::unexpected(row.error());
    startSlip(slip);
    // The type comes first because it decides which columns are read next. A skipped row still
    // gets its date and description.
    slip.Type = classify(column(*row, 0), kClioService, kClioExpense);
    setDate(slip, column(*row, 1));
    if (slip.Type == slip_type::Service) {
      setServiceHours(slip, numberAt(*row, 2));
      setText(slip.Category, column(*row, 3));
    } else if (slip.Type == slip_type::Expense) {
      setUnits(slip, column(*row, 2));
      // An expense has its category in column 16, a service in column 3.
      setText(slip.Category, column(*row, 16));
      // Mileage takes its rate from the expense rate list, and the rate in column 8 is not read.
      // The code and the units are in place before the slip is priced.
      if (slip.Category == "MILE") {
        slip.CJACode = cja_code::ExpensesTravelMiles;
        expense_.price(slip);
      } else {
        setRate(slip, column(*row, 8));
      }
    }
    setText(slip.Description, column(*row, 6));
    return {};
  }
};

// Column 11 holds the hours of a service and the units of an expense. Unlike Clio, the category
// has one column for every kind, so skipped rows get it too.
class TimeSolvReader final : public DelimitedReader {
 public:
  using DelimitedReader::DelimitedReader;
  void start() { readHeader(); }

  ReadStatus ReadInto(Slip& slip) override {
    auto row = nextFilledRow();
    if (!row) return std::unexpected(row.error());
    startSlip(slip);
    slip.Type = classify(column(*row, 0), kTimeSolvService, kTimeSolvExpense);
    if (const std::string* date = column(*row, 3)) {
      std::string slashed = *date;
      // The date is parsed with slashes whichever mark the export used; the change is made on a
      // copy, and the row keeps its text.
      std::replace(slashed.begin(), slashed.end(), '-', '/');
      slip.Date = dates_.parse(slashed);
    }
    setText(slip.Category, column(*row, 6));
    if (slip.Type == slip_type::Service) {
      setServiceHours(slip, numberAt(*row, 11));
    } else if (slip.Type == slip_type::Expense) {
      setUnits(slip, column(*row, 11));
      setRate(slip, column(*row, 8));
    }
    setText(slip.Description, column(*row, 14));
    return {};
  }
};

// Uses nextRow, so a row of nothing but empty fields is not reported as empty: its kind matches
// none of the names and it comes out as a skipped slip.
class BillingsProReader final : public DelimitedReader {
 public:
  using DelimitedReader::DelimitedReader;
  void start() { readHeader(); }

  ReadStatus ReadInto(Slip& slip) override {
    auto row = nextRow(log_, "Failed to read tsv");
    if (!row) return std::unexpected(row.error());
    startSlip(slip);
    setText(slip.Description, column(*row, 7));
    const std::string* kind = column(*row, 8);
    if (kind && *kind == "Timed") {
      slip.Type = slip_type::Service;
    } else if (kind && (*kind == "Expense" || *kind == "Mileage" || *kind == "Quantity")) {
      slip.Type = slip_type::Expense;
    } else {
      slip.Type = slip_type::Skipped;
    }
    setText(slip.Category, column(*row, 10));
    setDate(slip, column(*row, 14));
    if (slip.Type == slip_type::Service) {
      // Time is written as a clock time here: "1:30" becomes 1.5 hours. A text without one leaves
      // the slip without units or price.
      if (const std::string* spent = column(*row, 18)) setServiceHours(slip, hoursFromClockTime(*spent, false, log_));
    } else if (slip.Type == slip_type::Expense) {
      setUnits(slip, column(*row, 17));
      if (slip.Category == "Mileage") {
        slip.CJACode = cja_code::ExpensesTravelMiles;
        expense_.price(slip);
      } else if (row->size() >= 20) {
        // The shape asks for 19 fields only, so this twentieth one may be absent, and Rate then
        // keeps its value.
        setRate(slip, column(*row, 19));
      }
    }
    return {};
  }
};

// Columns come from the header, and rows may differ in length, so each value is looked up through
// a length check.
class SageTimeslipsReader final : public DelimitedReader {
 public:
  using DelimitedReader::DelimitedReader;
  // An unreadable header arrives as an empty row, which leaves every column at its default.
  void start() { columns_ = sniffColumnIndexes(readHeader()); }

  ReadStatus ReadInto(Slip& slip) override {
    auto row = nextRow(log_, "Failed to read csv");
    if (!row) return std::unexpected(row.error());
    // A fresh object gives the default positions, as columns_ may have been changed by the header.
    const ColumnIndexes defaults;
    // A value is read only when the row is longer than its default position and has the column
    // the header named.
    auto value = [&](std::size_t threshold, std::size_t index) -> const std::string* {
      // The pointer is const, so setText copies. That matters when two values share a column, as
      // when the header puts Category at 21 while Description stays at its default 21.
      return row->size() > threshold ? column(*row, index) : nullptr;
    };
    startSlip(slip);
    slip.Type = slip_type::Skipped;
    if (const std::string* kind = value(defaults.Type, columns_.Type)) {
      std::string lower = *kind;
      // std::tolower is undefined for negative values other than EOF, so bytes above 127 go
      // through unsigned char first.
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (lower == "time" || lower == "service") slip.Type = slip_type::Service;
      if (lower == "exp") slip.Type = slip_type::Expense;
    }
    setDate(slip, value(defaults.Date, columns_.Date));
    setText(slip.Category, value(defaults.Category, columns_.Category));
    setText(slip.Description, value(defaults.Description, columns_.Description));
    if (slip.Type == slip_type::Service) {
      if (const std::string* spent = value(defaults.Time, columns_.Time)) {
        // Seconds are required in this format: "1:30:00" gives 1.5, while "1:30" gives no hours.
        setServiceHours(slip, hoursFromClockTime(*spent, true, log_));
      }
    } else if (slip.Type == slip_type::Expense) {
      setUnits(slip, value(defaults.Quantity, columns_.Quantity));
      setRate(slip, value(defaults.Rate, columns_.Rate));
    }
    return {};
  }

 private:
  ColumnIndexes columns_;
};

// Builds any of the readers. A heading row that cannot be read does not stop it; the trouble is
// left for ReadInto to meet.
template <typename R>
std::unique_ptr<Reader> make(std::unique_ptr<ImportFile> file, const RatePeriods& service,
                             const RatePeriods& expense, std::string_view format, std::string_view loggerName) {
  const auto& log = logging::GetLogger(loggerName);
  log.Debug("enter", kv("serviceRatePeriods", service), kv("expenseRatePeriods", expense));
  // The factories pass formats that stand in exportShape's table, so the pointer is not null. A
  // new reader needs its entry there first.
  const ExportShape& shape = *exportShape(format);
  auto reader = std::make_unique<R>(std::move(file), service, expense, shape.separator, shape.equalFieldCounts, log,
                                    programName(format));
  // Must run once before the reader is handed out, or the headings would be read as the first
  // slip.
  reader->start();
  return reader;
}

}  // namespace

// The table lives as long as the program, so callers may keep the pointer. The last number follows
// the columns read: Clio reads up to index 16 and so needs 17 fields, TimeSolv up to 14 and so 15.
// Sage Timeslips asks for 2, enough for the default kind column 1.
const ExportShape* exportShape(std::string_view format) {
  static const ExportShape shapes[] = {
      {import_source::Clio, ',', true, {"Type", "Date", "Quantity"}, {}, 0, {kClioService, kClioExpense}, false, 17},
      {import_source::TimeSolv, ',', true, {}, {}, 0, {kTimeSolvService, kTimeSolvExpense}, false, 15},
      {import_source::BillingsPro, '\t', true, {}, {}, 8, {"Timed", "Expense", "Mileage", "Quantity"}, false, 19},
      {import_source::SageTimeslips, ',', false, {},
       {"Transaction Type (Short)", "Transaction Date", "Time Spent (optional rounding)", "Activity Nickname 1"}, 1,
       {"time", "service", "exp"}, true, 2},
  };
  for (const ExportShape& shape : shapes) {
    if (shape.format == format) return &shape;
  }
  return nullptr;
}

// Trims the text, takes the first clock time and adds the minutes as a fraction: " 2:15 " gives 2
// + 15/60 = 2.25. Blank text gives nothing, which callers treat as no hours, not as zero.
std::optional<float> hoursFromClockTime(std::string_view text, bool withSeconds, const logging::Logger& log) {
  const auto first = text.find_first_not_of(" \t\n\r\f\v");
  if (first == std::string_view::npos) return std::nullopt;
  const auto last = text.find_last_not_of(" \t\n\r\f\v");
  const std::string_view trimmed = text.substr(first, last - first + 1);
  const auto found = findClockTime(trimmed, withSeconds ? 3 : 2);
  if (!found) return std::nullopt;
  auto toInt = [&log](std::string_view digits, std::string_view failure) {
    long long value = 0;
    // The runs hold digits only, so this fails just for a number too large for long long. That
    // part is logged and counts as 0, and the other part still counts.
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size()) {
      log.Error(failure, kv("error", fmt::format("cannot convert \"{}\" to an integer", digits)));
      return 0LL;
    }
    return value;
  };
  const long long h = toInt((*found)[0], "Failed to match time (hours)");
  const long long m = toInt((*found)[1], "Failed to match time (minutes)");
  // Minutes are not limited to 59: "1:90" gives 2.5.
  return static_cast<float>(h) + static_cast<float>(m) / 60.0f;
}

// A header of "Transaction Date" and "Quantity" sets Date to 0 and Quantity to 1, and the other
// columns keep their defaults. Names must match in case and spacing.
ColumnIndexes sniffColumnIndexes(const Row& header) {
  ColumnIndexes indexes;
  for (std::size_t i = 0; i < header.size(); ++i) {
    const std::string& name = header[i];
    if (name == "Transaction Type (Short)") indexes.Type = i;
    if (name == "Time Spent (optional rounding)") indexes.Time = i;
    if (name == "Quantity") indexes.Quantity = i;
    if (name == "Price") indexes.Rate = i;
    if (name == "Transaction Date") indexes.Date = i;
    if (name == "Activity Nickname 1") indexes.Category = i;
    if (name == "Description") indexes.Description = i;
  }
  logging::GetLogger("SageTimeslipsReader")
      .Debug("exit", kv("indexes", fmt::format("Type={} Time={} Quantity={} Rate={} Date={} Category={} Description={}",
                                                indexes.Type, indexes.Time, indexes.Quantity, indexes.Rate,
                                                indexes.Date, indexes.Category, indexes.Description)));
  return indexes;
}

// The logger named here gets the messages of make and Close; failed rows of Clio and TimeSolv go
// to the "Import" logger through nextFilledRow.
std::unique_ptr<Reader> NewClioReader(std::unique_ptr<ImportFile> file, const RatePeriods& serviceRatePeriods,
                                      const RatePeriods& expenseRatePeriods) {
  return make<ClioReader>(std::move(file), serviceRatePeriods, expenseRatePeriods, import_source::Clio,
                          "ClioReaderLogger");
}
std::unique_ptr<Reader> NewTimeSolvReader(std::unique_ptr<ImportFile> file, const RatePeriods& serviceRatePeriods,
                                          const RatePeriods& expenseRatePeriods) {
  return make<TimeSolvReader>(std::move(file), serviceRatePeriods, expenseRatePeriods, import_source::TimeSolv,
                              "TimeSolvReader");
}
std::unique_ptr<Reader> NewBillingsProReader(std::unique_ptr<ImportFile> file, const RatePeriods& serviceRatePeriods,
                                             const RatePeriods& expenseRatePeriods) {
  return make<BillingsProReader>(std::move(file), serviceRatePeriods, expenseRatePeriods, import_source::BillingsPro,
                                 "BillingsProReaderLogger");
}
std::unique_ptr<Reader> NewSageTimeslipsReader(std::unique_ptr<ImportFile> file,
                                               const RatePeriods& serviceRatePeriods,
                                               const RatePeriods& expenseRatePeriods) {
  return make<SageTimeslipsReader>(std::move(file), serviceRatePeriods, expenseRatePeriods,
                                   import_source::SageTimeslips, "SageTimeslipsReader");
}

}  // namespace quorvel::imports
