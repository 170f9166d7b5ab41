// The lines already on a voucher, and which slips of a bill they already hold.
//
// An upload that stopped part way (an expired session, a closed window, a machine gone to sleep)
// leaves some of its lines on the voucher. Before entering anything the upload reads the lines
// the voucher's grids show and skips each slip that one of them already holds, so running it again
// never enters a line twice. A slip matches a line when everything the upload would type for it
// is what the line shows: the date, the type (when the voucher takes one), the hours and rate (the
// rate only where it is typed), or the miles or the amount, and the description. Numbers are
// compared as numbers ("1" is "1.0"), dates as days ("01/02/2024" is "1/2/2024"), descriptions
// with every run of white space read as one space (a grid shows line breaks its own way). Each
// line stands for one slip at most: two equal slips need two equal lines.
//
// The type. A grid shows a line's type either as its code ("ServicesInterviewHours") or as the
// name the voucher page gives that code in its own type list ("Interviews and Conferences"). A
// line's type cell names the slip's code when it is the code itself or the text of the page's
// list item whose value is the code, each trimmed, its white space collapsed and compared without
// regard to case. A cell that is neither any item's value or text nor a code of the catalogue
// cannot be read: such a line still holds a slip when everything else matches, but only slips
// that no line with a readable type holds are given to it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/json_codec.hpp"
#include "common/records.hpp"

namespace quorvel {

// One line of a voucher grid, as the page's slip reader gives it: the texts of its cells.
struct VoucherLine {
  std::string code, date, description, quantity /* hours or miles */, rate, amount;
};

// One item of the voucher page's service-type or expense-type list: the code it stands for and
// the name the page shows for it.
struct VoucherTypeItem {
  std::string value, text;
};

// What a slip reader answered: the lines of one grid and the type list of the same kind.
struct VoucherGrid {
  std::vector<VoucherLine> lines;
  std::vector<VoucherTypeItem> types;
};

// The most items of a type list taken, and the longest value or text of an item taken (longer
// ones name nothing).
inline constexpr std::size_t kMaxVoucherTypes = 1000;
inline constexpr std::size_t kMaxVoucherTypeText = 200;

// The lines of a slip reader's answer (a list of objects with "CJACode", "Date", "Description",
// "Hours" or "Miles", "Rate" and "Amount"); anything else in it is passed over.
std::vector<VoucherLine> voucherLinesFrom(const Json& values, bool services);

// The items of a type list as the slip reader gives it (a list of objects with "value" and
// "text"); items without a value are passed over, at most kMaxVoucherTypes are taken.
std::vector<VoucherTypeItem> voucherTypesFrom(const Json& types);

// A slip reader's whole answer, {"values": [...], "types": [...]}; nothing when it holds no list
// of lines (the lines could not be read). A missing type list reads as an empty one.
std::optional<VoucherGrid> voucherGridFrom(const Json& answer, bool services);

// Whether a line already holds a slip.
struct SlipOnVoucher {
  bool found = false;
  // The type cell of the line that holds the slip, when it named no type the page lists: the
  // slip was recognised by everything else.
  std::optional<std::string> unreadType;
};

// For each slip in order, whether a line not yet taken by another slip holds it. Lines whose type
// could be read are given out first, in the order of the slips; the slips left over are then
// given lines whose type could not be read.
std::vector<SlipOnVoucher> slipsAlreadyOnVoucher(const VoucherType& voucherType, const List<Slip>& slips,
                                                 const VoucherGrid& grid, bool services);

}  // namespace quorvel
