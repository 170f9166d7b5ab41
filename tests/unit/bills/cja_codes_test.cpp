/*
 * Checks which billing codes and line texts GetCJACodes offers for a slip type. Two catalogues
 * written out by hand are compared whole with the returned map, so an added or dropped line fails
 * just as a changed one does. The other cases cover slip types that must yield nothing and the
 * separation of the service and expense lists.
 */
#include "bills/cja_codes.hpp"

#include <gtest/gtest.h>

#include "support/temp_home.hpp"

namespace quorvel {
namespace {

// The first use of the "Bills" logger reads the user settings: keep them in a private home.
class CJACodesTest : public ::testing::Test {
 protected:
  // GoogleTest builds a fresh fixture for each test, so each has its own home in place before its
  // body calls GetCJACodes.
  testing::TempHome home;
};

// Written out independently of the catalogue so that a misspelt code or text shows.
const CJACodes serviceCatalogue = {
    {"ServicesArraignmentPleaHours", "In-Court - a. Arraignment and/or Plea"},
    {"ServicesBailDetentionHours", "In-Court - b. Bail and Detention Hearings"},
    {"ServicesMotionHours", "In-Court - c. Motion Hearings"},
    {"ServicesTrialHours", "In-Court - d. Trial"},
    {"ServicesSentencingHours", "In-Court - e. Sentencing Hearings"},
    {"ServicesRevocationHours", "In-Court - f. Revocation Hearings"},
    {"ServicesAppealsCourtHours", "In-Court - g. Appeals Court"},
    {"ServicesOtherHours", "In-Court - h. Other"},
    {"ServicesInterviewHours", "Out of Court - a. Interviews and Conferences"},
    {"ServicesRecordHours", "Out of Court - b. Obtaining and Reviewing Records"},
    {"ServicesResearchWritingHours", "Out of Court - c. Legal Research and Brief Writing"},
    {"ServicesTravelHours", "Out of Court - d. Travel Time"},
    {"ServicesInvestigativeOtherHours", "Out of Court - e. Investigative and Other Work"},
};

const CJACodes expenseCatalogue = {
    {"ExpensesTravelMiles", "Travel Miles"},
    {"ExpensesTravelMisc", "Travel Misc."},
    {"ExpensesFacSimile", "Fax"},
    {"ExpensesLongDistanceCharges", "Long Distance Charges"},
    {"ExpensesPhotocopies", "Photocopies"},
    {"ExpensesPostage", "Postage"},
    {"ExpensesOtherExpenses", "Other Expenses"},
};

TEST_F(CJACodesTest, ServiceSlipsAreOfferedTheThirteenServiceLines) {
  EXPECT_EQ(GetCJACodes("Service"), serviceCatalogue);
}

TEST_F(CJACodesTest, ExpenseAndSkippedSlipsAreOfferedTheSevenExpenseLines) {
  EXPECT_EQ(GetCJACodes("Expense"), expenseCatalogue);
  // Skipped slips have no catalogue of their own: they share the expense lines.
  EXPECT_EQ(GetCJACodes("Skipped"), expenseCatalogue);
}

TEST_F(CJACodesTest, OtherSlipTypesAreOfferedNothing) {
  // The type is matched exactly. A change of case or a stray space gives an empty map, not a
  // fallback to one of the lists.
  for (const char* type : {"service", "EXPENSE", "skipped", "Service ", " Expense", "", "Other"}) {
    EXPECT_TRUE(GetCJACodes(type).empty()) << '"' << type << '"';
  }
}

TEST_F(CJACodesTest, NoCodeIsBothAServiceAndAnExpenseLine) {
  const CJACodes services = GetCJACodes("Service");
  const CJACodes expenses = GetCJACodes("Expense");
  // Travel is on both lists, as miles and as hours, so its two codes are the ones tried against
  // the opposite list.
  EXPECT_FALSE(services.contains(std::string(cja_code::ExpensesTravelMiles)));
  EXPECT_FALSE(expenses.contains(std::string(cja_code::ServicesTravelHours)));
}

}  // namespace
}  // namespace quorvel
