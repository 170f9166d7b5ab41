// The catalogue of CJA codes (the eVoucher service and expense lines of common/enums.hpp), each with
// the text shown to the user.
#pragma once

#include <string_view>

#include "common/enums.hpp"
#include "common/records.hpp"

namespace quorvel {

// The codes a slip of this type may carry, with their display texts, in a new map on every call:
// the 13 service codes for "Service", the 7 expense codes for "Expense" and "Skipped" (a skipped
// slip is offered the expense lines), nothing for any other text (compared case-sensitively).
// The map is ordered by code; callers that show the codes order them as they need.
CJACodes GetCJACodes(const SlipType& slipType);

}  // namespace quorvel
