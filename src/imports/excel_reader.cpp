/*
 * Reads vouchers from Excel templates into slips. The whole workbook is taken into memory, its
 * first sheet is turned into rows, and the title in cell A6 decides the voucher type and the row
 * where data begins. Both factories end in buildReader, so a file and a block of bytes pass the
 * same checks. ReadInto then walks the stored rows one per call and picks one of two column
 * layouts by voucher type.
 */
#include "imports/excel_reader.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "common/logging.hpp"

namespace quorvel::imports {

namespace {

const logging::Logger& excelLog() {
  static const logging::Logger& log = logging::GetLogger("ExcelReader");
  return log;
}

// Ties a template's title to the voucher type, which later selects the layout, and to where its
// data starts.
struct Template {
  std::string_view title;  // A6, lower-cased
  std::string_view voucherType;
  std::size_t firstDataRow;  // from 0
};

// Titles must be written in lower case, as A6 is lowered before the comparison. Index 24 is row 25
// of the sheet, and 18 is row 19.
constexpr std::array<Template, 4> kTemplates = {{
    {"cja20 template", "CJA-20", 24},
    {"cja21 template", "CJA-21", 18},
    {"cja30 template", "CJA-30", 24},
    {"cja31 template", "CJA-31", 18},
}};

constexpr std::string_view kTravelMiles = "Travel Miles";

// Changes A to Z only, so the bytes of UTF-8 characters pass through untouched.
std::string lowerCase(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return out;
}

// A column past the end reads as empty text, so short rows need no checks in the callers. The
// reference is valid while the row is.
const std::string& column(const Row& row, std::size_t index) {
  static const std::string empty;
  return index < row.size() ? row[index] : empty;
}

// Column B: "Service" or "Expense" in any case; any other kind leaves the slip skipped.
SlipType kindOf(const Row& row) {
  std::string kind = lowerCase(column(row, 1));
  if (kind == "service") return "Service";
  if (kind == "expense") return "Expense";
  return "Skipped";
}

// Columns E to G of an expense row, alike in both layouts except for the mileage code.
void readExpense(const Row& row, Slip& slip, const RatePeriods& mileageRates, bool codeMileage) {
  slip.Category = column(row, 4);
  // A number that cannot be read counts as 0 here, unlike service hours, which are then left
  // unset.
  float miles = parseNumber(column(row, 5)).value_or(0);
  float amount = parseNumber(column(row, 6)).value_or(0);
  // Compared exactly, case included. Mileage is priced from the rate list and column G is ignored.
  if (slip.Category == kTravelMiles) {
    if (codeMileage) slip.CJACode = "ExpensesTravelMiles";
    slip.Units = miles;
    priceFrom(mileageRates, slip);
  } else {
    // Other expenses are one unit at the full amount: 45.50 in column G becomes 1 at 45.50.
    slip.Units = 1;
    slip.Rate = amount;
  }
}

// `file` may be null when the workbook came as bytes. On each failure after opening, the workbook
// is closed before the error is returned.
Result<std::unique_ptr<ExcelReader>> buildReader(std::unique_ptr<ImportFile> file, std::string bytes,
                                                 const RatePeriods& serviceRatePeriods,
                                                 const RatePeriods& expenseRatePeriods) {
  const auto& log = excelLog();
  auto workbook = xlsx::Workbook::open(std::move(bytes));
  if (!workbook) {
    log.Error("Failed to open file", logging::kv("error", workbook.error()));
    return fail("{}: {}", kNotAWorkbook, workbook.error().message);
  }
  if (workbook->sheetNames().empty()) {
    workbook->close();
    return fail("the workbook has no sheet");
  }
  auto rows = workbook->rows(0);
  if (!rows) {
    log.Error("Failed to get spreadsheet row", logging::kv("error", rows.error()));
    workbook->close();
    return fail("cannot read the first sheet of the workbook: {}", rows.error().message);
  }
  std::string title;
  // A6 is row index 5, column 0. A sheet with fewer rows, or with nothing in that row, leaves the
  // title empty and gets its own message below.
  if (rows->size() >= 6 && !(*rows)[5].empty()) title = lowerCase((*rows)[5][0]);
  auto found = std::find_if(kTemplates.begin(), kTemplates.end(), [&](const Template& t) { return t.title == title; });
  if (found == kTemplates.end()) {
    log.Error("Unsupported template for voucher type", logging::kv("templateName", title),
              logging::kv("voucherType", std::string_view{}));
    workbook->close();
    if (title.empty()) return fail("{}: cell A6 holds no template title", kNotATemplate);
    if (title.size() > 80) {  // cut short on a character boundary
      // Bytes of the form 10xxxxxx continue a UTF-8 character. If a two-byte character fills bytes
      // 79 and 80, the cut moves back to 79 and drops it whole.
      std::size_t cut = 80;
      while (cut > 0 && (static_cast<unsigned char>(title[cut]) & 0xC0) == 0x80) --cut;
      title = title.substr(0, cut) + "...";
    }
    return fail("{}: cell A6 holds \"{}\"", kNotATemplate, title);
  }
  // Logged before the rows are moved into the reader.
  log.Debug("Rows", logging::kv("rows", *rows));
  return std::make_unique<ExcelReader>(std::move(file), std::move(*workbook), VoucherType(found->voucherType),
                                       serviceRatePeriods, expenseRatePeriods, std::move(*rows), found->firstDataRow);
}

}  // namespace

// `index` is the first data row, counted from 0. The reader keeps its own rate lists and rows.
ExcelReader::ExcelReader(std::unique_ptr<ImportFile> file, xlsx::Workbook workbook, VoucherType voucherType,
                         RatePeriods serviceRatePeriods, RatePeriods expenseRatePeriods, std::vector<Row> data,
                         std::size_t index)
    : file_(std::move(file)),
      excelFile_(std::move(workbook)),
      voucherType_(std::move(voucherType)),
      serviceRatePeriods_(std::move(serviceRatePeriods)),
      expenseRatePeriods_(std::move(expenseRatePeriods)),
      data_(std::move(data)),
      index_(index) {}

// The index moves on before the empty check, so an empty row is passed once and the next call
// continues after it. A sheet that stops above the first data row is at its end at once.
ReadStatus ExcelReader::ReadInto(Slip& slip) {
  if (index_ >= data_.size()) return std::unexpected(endOfInput());
  const Row& row = data_[index_++];
  if (isEmptyRow(row)) return std::unexpected(emptyRow());
  // The slip is replaced as a whole, so nothing it held before remains. The names must match those
  // in kTemplates.
  slip = voucherType_ == "CJA-20" || voucherType_ == "CJA-30" ? readCJA20OrCJA30(row) : readCJA21OrCJA31(row);
  return {};
}

// Columns: A date, B kind, C service category, D hours, E to G expense, H description. Hours are
// priced from the service rates, and without readable hours the slip stays unpriced.
Slip ExcelReader::readCJA20OrCJA30(const Row& row) const {
  excelLog().Debug("enter", logging::kv("row", row));
  Slip slip;
  slip.Date = parseDateOrZero(column(row, 0));
  slip.Type = kindOf(row);
  if (slip.Type == "Service") {
    slip.Category = column(row, 2);
    if (auto hours = parseNumber(column(row, 3))) {
      slip.Units = *hours;
      priceFrom(serviceRatePeriods_, slip);
    }
  } else if (slip.Type == "Expense") {
    readExpense(row, slip, expenseRatePeriods_, true);
  }
  slip.Description = column(row, 7);
  return slip;
}

// Here C holds the hours and D the rate, taken from the sheet instead of the rate list, and a
// service gets no category. Mileage is still priced from the expense rates, but gets no code.
Slip ExcelReader::readCJA21OrCJA31(const Row& row) const {
  excelLog().Debug("enter", logging::kv("row", row));
  Slip slip;
  slip.Date = parseDateOrZero(column(row, 0));
  slip.Type = kindOf(row);
  if (slip.Type == "Service") {
    if (auto hours = parseNumber(column(row, 2))) slip.Units = *hours;
    if (auto rate = parseNumber(column(row, 3))) slip.Rate = *rate;
  } else if (slip.Type == "Expense") {
    readExpense(row, slip, expenseRatePeriods_, false);
  }
  slip.Description = column(row, 7);
  return slip;
}

// May be called again: the workbook is reset after closing, and the file is closed only while
// open. ReadInto needs neither, as it works from the stored rows.
Result<void> ExcelReader::Close() {
  excelLog().Debug("enter");
  if (excelFile_) {
    excelFile_->close();
    excelFile_.reset();
  }
  if (file_ && file_->isOpen()) return file_->close();
  return {};
}

Result<std::unique_ptr<Reader>> NewExcelReader(std::unique_ptr<ImportFile> file, const RatePeriods& serviceRatePeriods,
                                               const RatePeriods& expenseRatePeriods) {
  excelLog().Debug("enter", logging::kv("serviceRatePeriods", serviceRatePeriods),
                   logging::kv("expenseRatePeriods", expenseRatePeriods));
  // Everything is read up front, with a size limit; the file is then kept only so that Close can
  // close it.
  auto bytes = file->readAll(kMaxExcelFileBytes);
  if (!bytes) {
    excelLog().Error("Failed to open file", logging::kv("error", bytes.error()));
    return fail("cannot read the workbook: {}", bytes.error().message);
  }
  auto reader = buildReader(std::move(file), std::move(*bytes), serviceRatePeriods, expenseRatePeriods);
  if (!reader) return std::unexpected(reader.error());
  return std::unique_ptr<Reader>(std::move(*reader));
}

Result<std::unique_ptr<ExcelReader>> NewExcelReaderFromBytes(std::string bytes, const RatePeriods& serviceRatePeriods,
                                                             const RatePeriods& expenseRatePeriods) {
  excelLog().Debug("enter", logging::kv("serviceRatePeriods", serviceRatePeriods),
                   logging::kv("expenseRatePeriods", expenseRatePeriods));
  // Holds bytes to the same limit as readAll above, before the workbook is opened.
  if (bytes.size() > kMaxExcelFileBytes) return fail("cannot read the workbook: the file is larger than {} bytes", kMaxExcelFileBytes);
  return buildReader(nullptr, std::move(bytes), serviceRatePeriods, expenseRatePeriods);
}

}  // namespace quorvel::imports
