/*
 * Checks the totals a voucher form shows for a bill: a row for each line, subtotals by section and
 * the grand total. Slips are rounded as they will be entered and then added up in integer tenths
 * and cents, so the rows sum exactly to the totals. The expected rows are compared in order, then
 * as JSON, and last against a fixture shared with the interface's tests. The voucher type decides
 * whether there are rows for single lines or only list totals.
 */
#include "bills/form_totals.hpp"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

Slip slip(std::string_view code, float units, float rate) {
  Slip made;
  made.CJACode = code;
  made.Units = units;
  made.Rate = rate;
  made.Description = "work";
  return made;
}

struct Expected {
  std::string_view category;
  // Hours in tenths, present on service rows only. Expense rows and the grand total have none,
  // since miles, pieces and hours cannot be added together.
  std::optional<std::int64_t> tenths;
  std::int64_t cents;
  std::uint32_t slips;
};

void expectRows(const FormTotals& totals, const std::vector<Expected>& expected) {
  // Ends this helper when the counts differ, so that the loop does not index past the shorter
  // list. The calling test carries on.
  ASSERT_EQ(totals.Rows.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const FormTotalRow& row = totals.Rows[i];
    EXPECT_EQ(row.Category, expected[i].category) << "row " << i;
    EXPECT_EQ(row.Tenths, expected[i].tenths) << row.Category;
    EXPECT_EQ(row.Cents, expected[i].cents) << row.Category;
    EXPECT_EQ(row.Slips, expected[i].slips) << row.Category;
  }
}

// Every service line and both kinds of expense at the 2023 hourly rate of 164, figures worked out
// by hand: hours rounded to tenths (2.25 is 2.3, 3.04 is 3.0), miles to tenths (42.35 is 42.4,
// times 0.655 is 27.772, so 27.77), other amounts to cents (3 × 0.655 = 1.965 is 1.97).
TEST(FormTotals, EveryLineOfTheFormAddsUpByHand) {
  Bill bill;
  bill.Summary.VoucherType = "CJA-20";
  // Two slips share the trial line, 6.0 and 1.5 hours, and must merge into one row of 75 tenths
  // and two slips. The last slip has no code and belongs to no form line, yet its hours, 0.25
  // rounded to 0.3, must still reach the services total.
  bill.ServiceSlips = {
      slip(cja_code::ServicesArraignmentPleaHours, 1.0f, 164), slip(cja_code::ServicesBailDetentionHours, 0.5f, 164),
      slip(cja_code::ServicesMotionHours, 2.25f, 164),         slip(cja_code::ServicesTrialHours, 6.0f, 164),
      slip(cja_code::ServicesTrialHours, 1.5f, 164),           slip(cja_code::ServicesSentencingHours, 1.2f, 164),
      slip(cja_code::ServicesRevocationHours, 0.3f, 164),      slip(cja_code::ServicesAppealsCourtHours, 0.7f, 164),
      slip(cja_code::ServicesOtherHours, 0.1f, 164),           slip(cja_code::ServicesInterviewHours, 1.5f, 164),
      slip(cja_code::ServicesRecordHours, 2.0f, 164),          slip(cja_code::ServicesResearchWritingHours, 3.04f, 164),
      slip(cja_code::ServicesTravelHours, 0.8f, 164),          slip(cja_code::ServicesInvestigativeOtherHours, 0.4f, 164),
      slip("", 0.25f, 164),
  };
  // Travel is 27.77 + 18.50 = 46.27. The other coded expenses are 2.50 + 3.10 + 1.97 + 7.13 +
  // 20.00 = 34.70, with 7.125 rounded up to 7.13. The slip without a code adds 3.00, which makes
  // 83.97.
  bill.ExpenseSlips = {
      slip(cja_code::ExpensesTravelMiles, 42.35f, 0.655f), slip(cja_code::ExpensesTravelMisc, 1, 18.5f),
      slip(cja_code::ExpensesFacSimile, 10, 0.25f),        slip(cja_code::ExpensesLongDistanceCharges, 1, 3.1f),
      slip(cja_code::ExpensesPhotocopies, 3, 0.655f),      slip(cja_code::ExpensesPostage, 1, 7.125f),
      slip(cja_code::ExpensesOtherExpenses, 1, 20),        slip("", 2, 1.5f),
  };
  // A skipped $500 must not appear in any row or total.
  bill.SkippedSlips = {slip(cja_code::ExpensesOtherExpenses, 1, 500)};

  const FormTotals totals = formTotals(bill);
  // Subtotals follow their lines and rows without a code follow the subtotals. For the services,
  // 136 + 77 + 3 tenths make 216, and at $164 that is $3,542.40. Expenses have no rows for single
  // codes, only travel, other and without code.
  expectRows(totals, {
                         {cja_code::ServicesArraignmentPleaHours, 10, 16400, 1},
                         {cja_code::ServicesBailDetentionHours, 5, 8200, 1},
                         {cja_code::ServicesMotionHours, 23, 37720, 1},
                         {cja_code::ServicesTrialHours, 75, 123000, 2},
                         {cja_code::ServicesSentencingHours, 12, 19680, 1},
                         {cja_code::ServicesRevocationHours, 3, 4920, 1},
                         {cja_code::ServicesAppealsCourtHours, 7, 11480, 1},
                         {cja_code::ServicesOtherHours, 1, 1640, 1},
                         {form_category::InCourtTotal, 136, 223040, 9},
                         {cja_code::ServicesInterviewHours, 15, 24600, 1},
                         {cja_code::ServicesRecordHours, 20, 32800, 1},
                         {cja_code::ServicesResearchWritingHours, 30, 49200, 1},
                         {cja_code::ServicesTravelHours, 8, 13120, 1},
                         {cja_code::ServicesInvestigativeOtherHours, 4, 6560, 1},
                         {form_category::OutOfCourtTotal, 77, 126280, 5},
                         {form_category::ServicesWithoutCode, 3, 4920, 1},
                         {form_category::ServicesTotal, 216, 354240, 15},
                         {form_category::TravelExpenses, std::nullopt, 4627, 2},
                         {form_category::OtherExpenses, std::nullopt, 3470, 5},
                         {form_category::ExpensesWithoutCode, std::nullopt, 300, 1},
                         {form_category::ExpensesTotal, std::nullopt, 8397, 8},
                         {form_category::GrandTotal, std::nullopt, 362637, 23},
                     });
  EXPECT_EQ(totals.ServicesCents, 354240);
  EXPECT_EQ(totals.ExpensesCents, 8397);
  EXPECT_EQ(totals.GrandCents, 362637);
  // The label leaves out the "In-Court - " or "Out of Court - " part of the catalogue text,
  // because the section is kept in a field of its own.
  EXPECT_EQ(totals.row(cja_code::ServicesArraignmentPleaHours)->Label, "a. Arraignment and/or Plea");
  EXPECT_EQ(totals.row(cja_code::ServicesInvestigativeOtherHours)->Label, "e. Investigative and Other Work");
  EXPECT_EQ(totals.row(cja_code::ServicesTrialHours)->Section, form_section::InCourt);
  EXPECT_EQ(totals.row(cja_code::ServicesTravelHours)->Section, form_section::OutOfCourt);

  // The JSON form: money in dollars, hours only on services, no maximum unless the bill has one.
  const std::string json = toJson(totals);
  // Tenths and cents become decimal numbers here: 23 is written as 2.3 and 37720 as 377.2.
  EXPECT_NE(json.find(R"("Category":"ServicesMotionHours","Label":"c. Motion Hearings","Hours":2.3,"Amount":377.2,"Slips":1)"),
            std::string::npos) << json;
  EXPECT_NE(json.find(R"("Category":"TravelExpenses","Label":"Travel expenses","Hours":null,"Amount":46.27,"Slips":2)"),
            std::string::npos) << json;
  EXPECT_NE(json.find(R"("ServicesTotal":3542.4,"ExpensesTotal":83.97,"GrandTotal":3626.37,"Maximum":null})"),
            std::string::npos) << json;
}

TEST(FormTotals, VouchersWithoutFormLinesGiveTheirListsTotals) {
  Bill bill;
  bill.Summary.VoucherType = "CJA-31";
  // The rate is rounded to tenths on this voucher type: 1.05 hours at 99.95 become 1.1 at 100.0,
  // or $110. With 2 hours at $150 that makes 31 tenths and $410. The codes on the slips do not
  // produce rows of their own.
  bill.ServiceSlips = {slip(cja_code::ServicesTrialHours, 1.05f, 99.95f), slip(cja_code::ServicesRecordHours, 2, 150)};
  bill.ExpenseSlips = {slip(cja_code::ExpensesTravelMiles, 10, 0.655f)};
  expectRows(formTotals(bill), {
                                   {form_category::ServicesTotal, 31, 41000, 2},
                                   {form_category::ExpensesTotal, std::nullopt, 655, 1},
                                   {form_category::GrandTotal, std::nullopt, 41655, 3},
                               });

  // A bill with nothing on it still says so in every total.
  Bill empty;
  empty.Summary.VoucherType = "CJA-30";
  const FormTotals none = formTotals(empty);
  EXPECT_EQ(none.Rows.size(), 20u);  // 8 + 1 and 5 + 1 lines and subtotals, the services total, 2 + 1, the grand total
  EXPECT_EQ(none.GrandCents, 0);
  // The rows for slips without a code are left out when there are none, unlike the form's own
  // lines, which stay at zero. Asking for a row that is not there gives a null pointer.
  EXPECT_EQ(none.row(form_category::ServicesWithoutCode), nullptr);
}

// The totals the bills list and the bill page add up (frontend/src/flow/entryFigures.ts) are
// checked against the same figures in the interface's tests.
TEST(FormTotals, AgreeWithTheInterfacesTotalsOfBillsThatNeedRounding) {
  // The fixture is found through the source directory set at build time.
  std::ifstream in(std::string(QUORVEL_SOURCE_DIR) + "/tests/fixtures/entry-totals/bills.json");
  ASSERT_TRUE(in);
  std::stringstream text;
  text << in.rdbuf();
  auto fixture = parseJson(text.str());
  ASSERT_TRUE(fixture) << fixture.error().message;
  const Json& bills = (*fixture)["bills"];
  // With an empty list the loop would check nothing and the test would still pass.
  ASSERT_FALSE(bills.empty());
  for (const Json& entry : bills) {
    Bill bill;
    bill.Summary.VoucherType = entry["VoucherType"].get<std::string>();
    auto services = decodeJson<List<Slip>>(entry["ServiceSlips"]);
    auto expenses = decodeJson<List<Slip>>(entry["ExpenseSlips"]);
    // Both decodes must have succeeded before either result is dereferenced below.
    ASSERT_TRUE(services && expenses);
    bill.ServiceSlips = *services;
    bill.ExpenseSlips = *expenses;
    const FormTotals totals = formTotals(bill);
    // The fixture holds dollars as decimal numbers. Times 100, such a value can land just under
    // the whole cent, so it is rounded, not cut off, before it is compared with integer cents.
    EXPECT_EQ(totals.ServicesCents, std::llround(entry["ServicesTotal"].get<double>() * 100)) << bill.Summary.VoucherType;
    EXPECT_EQ(totals.ExpensesCents, std::llround(entry["ExpensesTotal"].get<double>() * 100)) << bill.Summary.VoucherType;
  }
}

}  // namespace
}  // namespace quorvel
