// The catalogue of CJA codes: the eVoucher service and expense lines a slip can be entered on, each
// with the text shown to the user.
#pragma once

#include <string_view>

#include "common/enums.hpp"
#include "common/records.hpp"

namespace quorvel {

namespace cja_code {
// Service lines, in court.
inline constexpr std::string_view ServicesArraignmentPleaHours = "ServicesArraignmentPleaHours";
inline constexpr std::string_view ServicesBailDetentionHours = "ServicesBailDetentionHours";
inline constexpr std::string_view ServicesMotionHours = "ServicesMotionHours";
inline constexpr std::string_view ServicesTrialHours = "ServicesTrialHours";
inline constexpr std::string_view ServicesSentencingHours = "ServicesSentencingHours";
inline constexpr std::string_view ServicesRevocationHours = "ServicesRevocationHours";
inline constexpr std::string_view ServicesAppealsCourtHours = "ServicesAppealsCourtHours";
inline constexpr std::string_view ServicesOtherHours = "ServicesOtherHours";
// Service lines, out of court.
inline constexpr std::string_view ServicesInterviewHours = "ServicesInterviewHours";
inline constexpr std::string_view ServicesRecordHours = "ServicesRecordHours";
inline constexpr std::string_view ServicesResearchWritingHours = "ServicesResearchWritingHours";
inline constexpr std::string_view ServicesTravelHours = "ServicesTravelHours";
inline constexpr std::string_view ServicesInvestigativeOtherHours = "ServicesInvestigativeOtherHours";
// Expense lines. Slips on the mileage line count miles and are priced from the mileage table.
inline constexpr std::string_view ExpensesTravelMiles = "ExpensesTravelMiles";
inline constexpr std::string_view ExpensesTravelMisc = "ExpensesTravelMisc";
inline constexpr std::string_view ExpensesFacSimile = "ExpensesFacSimile";
inline constexpr std::string_view ExpensesLongDistanceCharges = "ExpensesLongDistanceCharges";
inline constexpr std::string_view ExpensesPhotocopies = "ExpensesPhotocopies";
inline constexpr std::string_view ExpensesPostage = "ExpensesPostage";
inline constexpr std::string_view ExpensesOtherExpenses = "ExpensesOtherExpenses";
}  // namespace cja_code

// The codes a slip of this type may carry, with their display texts, in a new map on every call:
// the 13 service codes for "Service", the 7 expense codes for "Expense" and "Skipped" (a skipped
// slip is offered the expense lines), nothing for any other text (compared case-sensitively).
// The map is ordered by code; callers that show the codes order them as they need.
CJACodes GetCJACodes(const SlipType& slipType);

}  // namespace quorvel
