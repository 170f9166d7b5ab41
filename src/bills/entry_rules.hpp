// What eVoucher takes of a slip's numbers, and whether a bill can be entered as it stands.
//
// The voucher entry types hours, miles and (for CJA-21 and CJA-31 services) rates with one
// decimal, and amounts with two. A slip whose numbers have more would reach the voucher changed
// (2.25 hours typed as 2.2), so such a slip is found by the health check, rounded there in one step
// at the user's word, and a bill that still holds one is not entered at all.
#pragma once

#include <cstdint>

#include <optional>
#include <string>

#include "common/records.hpp"

namespace quorvel {

// The number eVoucher would not take as it stands.
enum class EntryMismatch { None, Hours, Miles, Rate, Amount };

// Whether a float held for a decimal number is a whole number of tenths (decimals 1) or
// hundredths (decimals 2), allowing for the error of single precision.
bool wholeDecimals(float value, int decimals);
// The value rounded to that many decimals, halves up (2.25 → 2.3, 0.05 → 0.1). A value held
// just below a half because of single precision (3 × 0.655 = 1.9649999) counts as the half.
float roundHalfUp(float value, int decimals);
// The same as a whole count of tenths (decimals 1) or cents (decimals 2): 8200 dollars is 820000
// cents, 2.25 hours 23 tenths.
std::int64_t wholeUnitsHalfUp(double value, int decimals);

// The first number of a slip that eVoucher would not take, judged by the list it is in: a service
// by its hours (and its rate on CJA-21 and CJA-31), a mileage expense by its miles, another expense
// by its amount (units × rate).
EntryMismatch entryMismatch(const VoucherType& voucherType, const Slip& slip, bool service);

// The slip rounded to what eVoucher takes: hours, miles or rate to a tenth; an amount to cents,
// held as one unit at that price. The caller prices it again where rates come from the tables.
void roundForEntry(const VoucherType& voucherType, Slip& slip, bool service);

// Why the bill must not be entered, or nothing: "the bill has no slips to enter", or how many
// slips have numbers eVoucher cannot take ("3 slips have hours that eVoucher cannot take (it
// takes tenths of an hour): round them in the health check first").
std::optional<std::string> entryRefusal(const Bill& bill);

}  // namespace quorvel
