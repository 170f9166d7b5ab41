// A whole import: open the reader for a source, read every row into a slip, validate the slips
// and fill in the codes the user chose before for the same categories.
#pragma once

#include <memory>
#include <string>

#include "common/settings.hpp"
#include "imports/reader.hpp"

namespace quorvel::imports {

// The reader for a file in a format, owning the opened file. Fails with "unsupported fprmat: %s", or
// with a file problem (fileProblem in reader.hpp) whose detail is the reason: the file cannot be
// opened ("failed to open file with: %s"), or an Excel workbook cannot serve as a template. Given
// the voucher type of the bill, a template of another type is refused, both types named.
Result<std::unique_ptr<Reader>> NewReader(const std::string& filename, std::string_view format,
                                          const RatePeriods& serviceRatePeriods,
                                          const RatePeriods& expenseRatePeriods, std::string_view voucherType = {});

// What one import may add to a bill. An eVoucher description is a short text, and a voucher's
// slips, even a year of them, hold a few megabytes of text at most; a file beyond either bound is
// refused whole, with an error that names the bound.
inline constexpr std::size_t kMaxDescriptionCharacters = 10'000;
inline constexpr std::size_t kMaxImportTextBytes = 32u << 20;
// A million slips would store as more than the bills file may hold, yet a file of short rows can
// name that many within the text bound, each costing a slip's memory.
inline constexpr std::size_t kMaxImportSlips = 1'000'000;

// Every slip of the file in file order, validated and mapped; empty rows are skipped. Fails with
// NewReader's file problem when no reader can be made ("failed to read file with: %s" for any other
// reason), with a row's error unchanged, or when a description, the slips' text together or their
// count pass the bounds above (and then no slips at all).
Result<List<Slip>> GetSlips(const std::string& filename, std::string_view format, const RatePeriods& serviceRatePeriods,
                            const MappingsBySlipType& mappings, const RatePeriods& expenseRatePeriods,
                            std::string_view voucherType = {});

// The slips of a file chosen as an export of `format` for a bill of `voucherType`, counted as an
// import reads them, or why the file cannot be imported, told plainly (fileProblem): it cannot be
// opened, is not such an export (checkExportFile), is a template of another voucher type, has a
// row that cannot be read, or holds no slips at all ("This file has no slips: ...").
Result<std::size_t> CountSlips(const std::string& filename, std::string_view format,
                               const RatePeriods& serviceRatePeriods, const RatePeriods& expenseRatePeriods,
                               std::string_view voucherType);

// Marks a slip without a date, with units or rate of 0 or less, and makes it "Skipped".
void validate(Slip& slip);

// Gives a slip the code stored for its type and category, replacing any code it has.
void autoMap(Slip& slip, const MappingsBySlipType& mappings);

}  // namespace quorvel::imports
