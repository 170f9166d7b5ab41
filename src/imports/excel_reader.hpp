// The reader of the Excel templates: a workbook whose first sheet carries a template title in A6
// and one slip per row from the template's first data row on.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/records.hpp"
#include "imports/reader.hpp"
#include "imports/xlsx_workbook.hpp"

namespace quorvel::imports {

// How NewExcelReader's errors start when the file is no workbook, and when the workbook is not a
// template.
inline constexpr std::string_view kNotAWorkbook = "not an Excel workbook";
inline constexpr std::string_view kNotATemplate = "the workbook is not an Excel slip template";

// Workbooks larger than this are refused before they are opened.
inline constexpr std::size_t kMaxExcelFileBytes = 32u << 20;

class ExcelReader final : public Reader {
 public:
  ExcelReader(std::unique_ptr<ImportFile> file, xlsx::Workbook workbook, VoucherType voucherType,
              RatePeriods serviceRatePeriods, RatePeriods expenseRatePeriods, std::vector<Row> data,
              std::size_t index);

  ReadStatus ReadInto(Slip& slip) override;
  Result<void> Close() override;

  const VoucherType& voucherType() const { return voucherType_; }

  // One data row of the CJA-20 / CJA-30 layout (category and hours, priced from the rate tables).
  Slip readCJA20OrCJA30(const Row& row) const;
  // One data row of the CJA-21 / CJA-31 layout (hours and hourly rate as written).
  Slip readCJA21OrCJA31(const Row& row) const;

 private:
  std::unique_ptr<ImportFile> file_;
  std::optional<xlsx::Workbook> excelFile_;
  VoucherType voucherType_;
  RatePeriods serviceRatePeriods_;
  RatePeriods expenseRatePeriods_;
  std::vector<Row> data_;
  std::size_t index_;
};

// Reads the whole file as a workbook and recognises its template; an error when the file is no
// workbook, has no sheet, its first sheet cannot be read, or it is no known template.
Result<std::unique_ptr<Reader>> NewExcelReader(std::unique_ptr<ImportFile> file, const RatePeriods& serviceRatePeriods,
                                               const RatePeriods& expenseRatePeriods);

// The same over a workbook already in memory (used where no file is involved).
Result<std::unique_ptr<ExcelReader>> NewExcelReaderFromBytes(std::string bytes, const RatePeriods& serviceRatePeriods,
                                                             const RatePeriods& expenseRatePeriods);

}  // namespace quorvel::imports
