// The page-script calls that enter a bill line by line.
#include <gtest/gtest.h>

#include "app/entry_expressions.hpp"

namespace quorvel {
namespace {

Slip slip(TimePoint date, std::string code, float units, float rate, std::string description) {
  Slip s;
  s.Date = date;
  s.CJACode = std::move(code);
  s.Units = units;
  s.Rate = rate;
  s.Description = std::move(description);
  return s;
}

// A fixed offset of five hours behind UTC keeps the expected dates independent of the machine's
// time zone.
TimePoint day(int y, int m, int d) { return TimePoint::withOffset(y, m, d, 0, 0, 0, 0, -5 * 3600); }

TEST(EntryExpressions, ServiceAndExpenseLines) {
  EXPECT_EQ(buildAddServiceExpression("CJA-20", slip(day(2024, 1, 2), "ServicesTrialHours", 1.5f, 158, "Trial")),
            "quorvel_addService('CJA-20', '1/2/2024', 'ServicesTrialHours', 1.5, 158.0, 'VHJpYWw=')");
  // An ordinary expense sends its amount, 1 x 12.5 = 12.50, and null for the miles.
  EXPECT_EQ(buildAddExpenseExpression(slip(day(2024, 1, 3), "ExpensesPostage", 1, 12.5f, "Postage")),
            "quorvel_addExpense('1/3/2024', 'ExpensesPostage', 12.50, null, 'UG9zdGFnZQ==')");
  // Mileage is the other way round: the amount is null and the 42.3 miles are sent, without the
  // rate.
  EXPECT_EQ(buildAddExpenseExpression(slip(day(2024, 1, 3), "ExpensesTravelMiles", 42.3f, 0.655f, "")),
            "quorvel_addExpense('1/3/2024', 'ExpensesTravelMiles', null, 42.3, '')");
}

TEST(EntryExpressions, NumbersRoundTheExactValueTiesToEven) {
  EXPECT_EQ(fixedDecimals(0.25f, 1), "0.2");
  EXPECT_EQ(fixedDecimals(0.75f, 1), "0.8");
  EXPECT_EQ(fixedDecimals(158, 1), "158.0");
  // 0.655f is slightly less than 0.655, so the product lies just under 1.965 and is no tie.
  EXPECT_EQ(fixedDecimals(3 * 0.655f, 2), "1.96");
  EXPECT_EQ(fixedDecimals(1234567.f, 2), "1234567.00") << "no thousands separator";
}

TEST(EntryExpressions, DatesAreWrittenInTheirOwnOffset) {
  // In UTC this is already 1/1/2025, and the next one is still 12/31/2023: a conversion would
  // change the day.
  EXPECT_EQ(entryDate(TimePoint::withOffset(2024, 12, 31, 23, 30, 0, 0, -8 * 3600)), "12/31/2024");
  EXPECT_EQ(entryDate(TimePoint::withOffset(2024, 1, 1, 0, 30, 0, 0, 2 * 3600)), "1/1/2024");
}

TEST(EntryExpressions, PeriodSpansServiceAndExpenseDatesOnly) {
  Bill bill;
  bill.ServiceSlips = {slip(day(2024, 3, 15), "", 1, 1, ""), slip(day(2024, 2, 2), "", 1, 1, "")};
  bill.ExpenseSlips = {slip(day(2024, 4, 1), "", 1, 1, "")};
  // Either skipped slip would widen the period, one at its start and one at its end.
  bill.SkippedSlips = {slip(day(2020, 1, 1), "", 1, 1, ""), slip(day(2030, 1, 1), "", 1, 1, "")};
  EXPECT_EQ(buildSetPeriodExpression(bill), "quorvel_setPeriod('2/2/2024', '4/1/2024')");
  EXPECT_EQ(buildSetPeriodExpression(Bill{}), "quorvel_setPeriod('', '')");
}

TEST(EntryExpressions, NoSlipFieldCanBreakOutOfItsString) {
  // Codes and voucher types come from stored files a user can edit; descriptions are Base64.
  const std::string call =
      buildAddServiceExpression("CJA-20');alert(1);('", slip(day(2024, 1, 2), "x'\\\n</script>", 1, 1, "it's \"fine\"\n"));
  // The quote and backslash are escaped, the newline becomes \n, and "<" becomes \x3C so that no
  // closing script tag appears in the text.
  EXPECT_EQ(call,
            "quorvel_addService('CJA-20\\');alert(1);(\\'', '1/2/2024', 'x\\'\\\\\\n\\x3C/script>', 1.0, 1.0, "
            "'aXQncyAiZmluZSIK')");
  // The C++ literal is split because "\xA8b" would be read as one longer hex escape.
  EXPECT_EQ(javascriptString("a\xE2\x80\xA8" "b\x01"), "'a\\u2028b\\x01'");
  EXPECT_EQ(base64("caf\xC3\xA9"), "Y2Fmw6k=") << "UTF-8 bytes, padded";
}

}  // namespace
}  // namespace quorvel
