// The lines already on a voucher, and which slips of a bill they already hold.
//
// An upload that stopped part way (an expired session, a closed window, a machine gone to sleep)
// leaves some of its lines on the voucher. Before entering anything the upload reads the lines
// the voucher's grids show and skips each slip that one of them already holds, so running it again
// never enters a line twice. A slip matches a line when everything the upload would type for it
// is what the line shows: the date, the code (when the voucher takes one), the hours and rate (the
// rate only where it is typed), or the miles or the amount, and the description. Numbers are
// compared as numbers ("1" is "1.0"), dates as days ("01/02/2024" is "1/2/2024"), descriptions
// with every run of white space read as one space (a grid shows line breaks its own way). Each
// line stands for one slip at most: two equal slips need two equal lines.
#pragma once

#include <string>
#include <vector>

#include "common/json_codec.hpp"
#include "common/records.hpp"

namespace quorvel {

// One line of a voucher grid, as the page's slip reader gives it: the texts of its cells.
struct VoucherLine {
  std::string code, date, description, quantity /* hours or miles */, rate, amount;
};

// The lines of a slip reader's answer (a list of objects with "CJACode", "Date", "Description",
// "Hours" or "Miles", "Rate" and "Amount"); anything else in it is passed over.
std::vector<VoucherLine> voucherLinesFrom(const Json& values, bool services);

// For each slip in order, whether a line not yet taken by an earlier slip holds it.
std::vector<bool> slipsAlreadyOnVoucher(const VoucherType& voucherType, const List<Slip>& slips,
                                        const std::vector<VoucherLine>& lines, bool services);

}  // namespace quorvel
