/*
 * Turns two fixed tables of codes and display texts into the map a slip type asks for.
 * `GetCJACodes` picks the table by slip type, and `toMap` copies its rows into strings the map
 * owns. A text that is no known slip type leaves the map empty, and the caller gets no error.
 */
#include "bills/cja_codes.hpp"

#include <array>
#include <span>
#include <string>

#include "bills/bills_log.hpp"

namespace quorvel {
namespace {

struct CodeText {
  std::string_view code;
  std::string_view text;
};

// A fourteenth row does not compile until the size is raised, but a missing row does compile: it
// leaves a blank pair, which `toMap` would offer as an empty code.
constexpr std::array<CodeText, 13> serviceCodes{{
    {cja_code::ServicesArraignmentPleaHours, "In-Court - a. Arraignment and/or Plea"},
    {cja_code::ServicesBailDetentionHours, "In-Court - b. Bail and Detention Hearings"},
    {cja_code::ServicesMotionHours, "In-Court - c. Motion Hearings"},
    {cja_code::ServicesTrialHours, "In-Court - d. Trial"},
    {cja_code::ServicesSentencingHours, "In-Court - e. Sentencing Hearings"},
    {cja_code::ServicesRevocationHours, "In-Court - f. Revocation Hearings"},
    {cja_code::ServicesAppealsCourtHours, "In-Court - g. Appeals Court"},
    {cja_code::ServicesOtherHours, "In-Court - h. Other"},
    {cja_code::ServicesInterviewHours, "Out of Court - a. Interviews and Conferences"},
    {cja_code::ServicesRecordHours, "Out of Court - b. Obtaining and Reviewing Records"},
    {cja_code::ServicesResearchWritingHours, "Out of Court - c. Legal Research and Brief Writing"},
    {cja_code::ServicesTravelHours, "Out of Court - d. Travel Time"},
    {cja_code::ServicesInvestigativeOtherHours, "Out of Court - e. Investigative and Other Work"},
}};

constexpr std::array<CodeText, 7> expenseCodes{{
    {cja_code::ExpensesTravelMiles, "Travel Miles"},
    {cja_code::ExpensesTravelMisc, "Travel Misc."},
    {cja_code::ExpensesFacSimile, "Fax"},
    {cja_code::ExpensesLongDistanceCharges, "Long Distance Charges"},
    {cja_code::ExpensesPhotocopies, "Photocopies"},
    {cja_code::ExpensesPostage, "Postage"},
    {cja_code::ExpensesOtherExpenses, "Other Expenses"},
}};

// Copies the rows, so a caller may change its map without touching the tables; of two rows with
// the same code the first would stay.
CJACodes toMap(std::span<const CodeText> rows) {
  CJACodes codes;
  for (const CodeText& row : rows) codes.emplace(std::string(row.code), std::string(row.text));
  return codes;
}

}  // namespace

CJACodes GetCJACodes(const SlipType& slipType) {
  const auto& log = billsLog();
  log.Debug("enter", logging::kv("func", "GetCJACodes"), logging::kv("slipType", slipType));

  CJACodes codes;
  if (slipType == slip_type::Service) {
    codes = toMap(serviceCodes);
  } else if (slipType == slip_type::Expense || slipType == slip_type::Skipped) {
    codes = toMap(expenseCodes);
  }

  log.Debug("exit", logging::kv("func", "GetCJACodes"), logging::kv("codes", codes));
  return codes;
}

}  // namespace quorvel
