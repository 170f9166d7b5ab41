// Reads slips from the four Excel templates.
#pragma once

#include <memory>

#include "imports/reader.hpp"

namespace quorvel::imports {

Result<std::unique_ptr<Reader>> NewExcelReader(std::unique_ptr<ImportFile> file, const RatePeriods& serviceRatePeriods,
                                               const RatePeriods& expenseRatePeriods);

}  // namespace quorvel::imports
