// The Excel templates offered for download: one workbook per voucher type, saved into the user's
// Downloads folder.
#pragma once

#include <string>
#include <string_view>

#include "common/error.hpp"

namespace quorvel::imports {

// The template's file name for a voucher type ("nembra-CJA20-template.xlsx" ...), or empty text.
std::string_view templateFileName(std::string_view voucherType);

// Fetches the template of the voucher type from its address in the system settings and saves it
// under its file name in the Downloads folder, replacing an older copy; answers the full path it
// was saved under. Only a complete, successful answer is saved, in one step: a failed download
// never leaves a partial or wrong file behind. A failure is told plainly first ("The template could
// not be downloaded: no connection to the template server"), the technical reason on the next line.
Result<std::string> DownloadExcelTemplate(std::string_view voucherType);

}  // namespace quorvel::imports
