/*
 * Checks the rules that decide whether a slip's numbers can be entered on a voucher as they stand,
 * and how they are rounded when they cannot. The decimal helpers come first, then the judgement
 * and rounding of single slips, then the refusal text for a whole bill. What must be a whole tenth
 * or cent depends on the voucher type, the list the slip is on and its code.
 */
#include "bills/entry_rules.hpp"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

Slip slip(std::string code, float units, float rate) {
  Slip made;
  made.CJACode = std::move(code);
  made.Units = units;
  made.Rate = rate;
  made.Description = "work";
  return made;
}

TEST(EntryRules, TenthsAndCentsAllowForSinglePrecision) {
  struct Case {
    float value;
    int decimals;
    bool whole;
    float rounded;
  };
  // Halves go away from zero on both sides: 2.25 becomes 2.3 and -2.25 becomes -2.3. A value such
  // as 12345.6f, which binary floating point cannot hold exactly, must still count as whole
  // tenths, while 0.04 must not.
  const Case cases[] = {
      {2.3f, 1, true, 2.3f},        {2.25f, 1, false, 2.3f},     {0.05f, 1, false, 0.1f},
      {0.04f, 1, false, 0.0f},      {12345.6f, 1, true, 12345.6f}, {1.0f / 3.0f, 1, false, 0.3f},
      {3 * 0.655f, 2, false, 1.97f}, {130 * 0.15f, 2, true, 19.5f}, {0.1f * 3, 1, true, 0.3f},
      {-2.25f, 1, false, -2.3f},
      // Large whole amounts stay as they are: the allowance for single precision is bounded.
      {8200.0f, 2, true, 8200.0f},  {6000.0f, 2, true, 6000.0f}, {250000.0f, 2, true, 250000.0f},
      {65432.1f, 1, true, 65432.1f},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wholeDecimals(c.value, c.decimals), c.whole) << c.value;
    EXPECT_FLOAT_EQ(roundHalfUp(c.value, c.decimals), c.rounded) << c.value;
  }
  // The result is a count of the smallest unit: with two decimals 8,200 dollars are 820,000 cents,
  // with one decimal 2.25 is 23 tenths.
  EXPECT_EQ(wholeUnitsHalfUp(50.0 * 164.0, 2), 820'000);
  EXPECT_EQ(wholeUnitsHalfUp(2.25, 1), 23);
  EXPECT_EQ(wholeUnitsHalfUp(3.0 * static_cast<double>(0.655f), 2), 197);
  EXPECT_EQ(wholeUnitsHalfUp(-0.005, 2), -1);
}

TEST(EntryRules, EachListIsJudgedByWhatItsEntryTypes) {
  struct Case {
    const char* voucherType;
    Slip slip;
    bool service;
    EntryMismatch mismatch;
    float units, rate;  // after roundForEntry
  };
  // CJA-20 takes a rate of 164.25, while CJA-21 and CJA-31 need tenths. Where hours and rate are
  // both off, as with 1.05 at 99.95, Hours is reported but both are rounded. Mileage rounds the
  // miles and keeps the rate. Other expenses are judged by their product: 3 at 0.655 is 1.965, so
  // the slip becomes 1 at 1.97, while 130 at 0.15 is 19.50 and stays untouched.
  const Case cases[] = {
      {"CJA-20", slip("ServicesTrialHours", 2.25f, 164), true, EntryMismatch::Hours, 2.3f, 164},
      {"CJA-20", slip("ServicesTrialHours", 2.5f, 164.25f), true, EntryMismatch::None, 2.5f, 164.25f},
      {"CJA-21", slip("ServicesTrialHours", 2.5f, 164.25f), true, EntryMismatch::Rate, 2.5f, 164.3f},
      {"CJA-31", slip("ServicesTrialHours", 1.05f, 99.95f), true, EntryMismatch::Hours, 1.1f, 100.0f},
      {"CJA-20", slip("ExpensesTravelMiles", 42.35f, 0.655f), false, EntryMismatch::Miles, 42.4f, 0.655f},
      {"CJA-20", slip("ExpensesTravelMiles", 42.3f, 0.655f), false, EntryMismatch::None, 42.3f, 0.655f},
      {"CJA-20", slip("ExpensesPhotocopies", 3, 0.655f), false, EntryMismatch::Amount, 1, 1.97f},
      {"CJA-20", slip("ExpensesPhotocopies", 130, 0.15f), false, EntryMismatch::None, 130, 0.15f},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(entryMismatch(c.voucherType, c.slip, c.service), c.mismatch) << c.slip.CJACode.view() << " " << c.slip.Units;
    Slip rounded = c.slip;
    roundForEntry(c.voucherType, rounded, c.service);
    EXPECT_FLOAT_EQ(rounded.Units, c.units) << c.slip.CJACode.view();
    EXPECT_FLOAT_EQ(rounded.Rate, c.rate) << c.slip.CJACode.view();
    // Rounding must settle every mismatch in one pass, including one that was hidden behind the
    // first reported.
    EXPECT_EQ(entryMismatch(c.voucherType, rounded, c.service), EntryMismatch::None);
  }
}

TEST(EntryRules, ABillIsRefusedWhenEmptyOrWhenANumberWouldChange) {
  Bill bill = newBill("CJA-20");
  EXPECT_EQ(entryRefusal(bill), "the bill has no slips to enter");
  bill.SkippedSlips.push_back(slip("ExpensesPostage", 1, 2));
  // Skipped slips are not entered, so a bill holding nothing else still counts as empty.
  EXPECT_EQ(entryRefusal(bill), "the bill has no slips to enter");

  bill.ServiceSlips.push_back(slip("ServicesTrialHours", 2, 164));
  EXPECT_EQ(entryRefusal(bill), std::nullopt);

  bill.ServiceSlips.push_back(slip("ServicesTrialHours", 2.25f, 164));
  bill.ServiceSlips.push_back(slip("ServicesTrialHours", 0.05f, 164));
  // The slips are counted by kind of mismatch: 2.25 and 0.05 hours make two, and the slip of 2
  // hours is left out.
  EXPECT_EQ(entryRefusal(bill),
            "2 slips have hours that eVoucher cannot take (it takes tenths of an hour): round them in the health check "
            "first");
  bill.ExpenseSlips.push_back(slip("ExpensesTravelMiles", 10.25f, 0.67f));
  // A second kind is joined with a semicolon and the advice stays once at the end. The verb
  // follows the count, "1 slip has" against "2 slips have".
  EXPECT_EQ(entryRefusal(bill),
            "2 slips have hours that eVoucher cannot take (it takes tenths of an hour); 1 slip has miles that eVoucher "
            "cannot take (it takes tenths of a mile): round them in the health check first");
}

}  // namespace
}  // namespace quorvel
