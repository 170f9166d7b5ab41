// The page-script calls that enter a bill into the voucher page: one per service line and per
// expense line, and the claim period. Every text placed in a call is written as an escaped
// JavaScript string literal and descriptions travel as Base64 of their UTF-8 bytes, so no slip
// field can change what the call does.
#pragma once

#include <string>
#include <string_view>

#include "common/records.hpp"

namespace quorvel {

// quorvel_addService('CJA-20', '1/2/2024', 'ServicesTrialHours', 1.5, 158.0, 'VHJpYWw=')
std::string buildAddServiceExpression(const VoucherType& voucherType, const Slip& slip);
// quorvel_addExpense('1/3/2024', 'ExpensesPostage', 12.50, null, 'UG9zdGFnZQ==')
std::string buildAddExpenseExpression(const Slip& slip);
// quorvel_setPeriod('2/2/2024', '4/1/2024'): the earliest and latest dates of the service and
// expense slips, or two empty texts when there are none.
std::string buildSetPeriodExpression(const Bill& bill);

// Month/day/year without leading zeros, in the offset the date carries: 1/2/2024.
std::string entryDate(const TimePoint& date);
// The exact value of the number rounded to `decimals` places, ties to even: 0.25 → "0.2".
std::string fixedDecimals(float value, int decimals);
// Standard padded Base64 of the bytes.
std::string base64(std::string_view bytes);
// A single-quoted JavaScript string literal holding exactly `text`.
std::string javascriptString(std::string_view text);

}  // namespace quorvel
