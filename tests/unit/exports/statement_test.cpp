// The itemized statement, read back with the program's own workbook reader: what a reviewer or the
// attorney sees in Excel is what the cells display.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bills/form_totals.hpp"
#include "exports/statement.hpp"
#include "imports/xlsx_workbook.hpp"

namespace quorvel::exports {
namespace {

using imports::xlsx::SheetRow;
using imports::xlsx::Workbook;

// The time is 23:30 at five hours behind UTC, which is 04:30 of the next day in UTC. A statement
// that showed UTC dates would print 1/3/2025 for the slip of 1/2/2025, so the expected dates fail
// if the offset is lost.
Slip slip(std::string code, float units, float rate, int year, int month, int day, std::string description = "") {
  Slip s;
  s.CJACode = std::move(code);
  s.Units = units;
  s.Rate = rate;
  s.Date = TimePoint::withOffset(year, month, day, 23, 30, 0, 0, -5 * 3600);
  s.Description = std::move(description);
  return s;
}

// The expected totals below follow from these slips: services come to 377.20 + 164.00 + 82.00 =
// 623.20, expenses to 8.61 + 18.00 = 26.61. Changing a slip here means working those out again.
// The skipped slip would add $150.00 if it were counted.
Bill sampleBill() {
  Bill bill;
  bill.Summary.VoucherType = "CJA-20";
  bill.Summary.RepresentationKind = "felony";
  bill.Appointment.CaseTitle = "United States v. Doe";
  bill.Appointment.CaseNumber = "1:24-cr-00012";
  bill.Appointment.PersonRepresented = "John Doe";
  bill.Voucher.DocumentNumber = "240001234";
  bill.Voucher.StatusDesc = "Entered";
  bill.ServiceSlips = {
      // 2.25 hours are entered as 2.3: $377.20.
      slip("ServicesTrialHours", 2.25f, 164, 2025, 1, 2, "Trial, day one"),
      // A text that reads like a formula stays a text; control characters become spaces.
      slip("ServicesInterviewHours", 1, 164, 2024, 12, 31, "=HYPERLINK(\"http://x.example\")\x01\r\nnext line"),
      slip("", 0.5f, 164, 2024, 12, 30, "not coded yet"),
  };
  bill.ExpenseSlips = {
      // 12.34 miles are entered as 12.3 at $0.70: $8.61.
      slip("ExpensesTravelMiles", 12.34f, 0.7f, 2025, 1, 2, "Courthouse and back"),
      slip("ExpensesPhotocopies", 120, 0.15f, 2025, 1, 3, "Discovery"),
  };
  bill.SkippedSlips = {slip("", 3, 50, 2025, 1, 4, "skipped: not on the statement")};
  return bill;
}

// The two vectors run in parallel: rows[i] holds the rows of the sheet named sheets[i].
struct ReadBack {
  std::vector<std::string> sheets;
  std::vector<std::vector<SheetRow>> rows;
  // Gives the first row whose cell in that column equals the text exactly, or null. Rows differ in
  // length, hence the size test before the cell is read. The sheet index must be in range, and the
  // pointer is good for as long as this object lives unchanged.
  const SheetRow* find(std::size_t sheet, std::size_t column, std::string_view text) const {
    for (const SheetRow& row : rows[sheet]) {
      if (row.size() > column && row[column] == text) return &row;
    }
    return nullptr;
  }
};

ReadBack readBack(std::string bytes) {
  auto workbook = Workbook::open(std::move(bytes));
  // ASSERT macros return without a value and so cannot be used in a function that returns one. The
  // failure is recorded here and an empty ReadBack goes back, which is why the tests check sizes
  // before they index.
  EXPECT_TRUE(workbook) << workbook.error().message;
  ReadBack out;
  if (!workbook) return out;
  out.sheets = workbook->sheetNames();
  for (std::size_t i = 0; i < out.sheets.size(); ++i) {
    auto rows = workbook->rows(i);
    EXPECT_TRUE(rows) << rows.error().message;
    // A sheet that cannot be read still adds an empty entry, so the later sheets keep their index.
    out.rows.push_back(rows.value_or(std::vector<SheetRow>{}));
  }
  return out;
}

SheetRow cells(std::initializer_list<const char*> texts) { return SheetRow(texts.begin(), texts.end()); }

TEST(Statement, ListsEverySlipAsEnteredWithExcelDatesAndCurrency) {
  const Bill bill = sampleBill();
  FormTotals totals = formTotals(bill);
  // These fields replace what formTotals worked out, so that the bill is over its maximum whatever
  // the sample slips add up to: 1,400,000 cents less 1,360,000 leaves the $400.00 expected in the
  // last summary row.
  totals.MaximumCents = 1360000;
  totals.MaximumFor = "a felony";
  totals.CountedServicesCents = 1400000;
  totals.CountedBills = 2;
  auto bytes = statementWorkbook(bill, totals, TimePoint::withOffset(2025, 2, 1, 9, 0, 0, 0, 0));
  ASSERT_TRUE(bytes) << bytes.error().message;
  const ReadBack book = readBack(*bytes);
  ASSERT_EQ(book.sheets, (std::vector<std::string>{"Summary", "Services", "Expenses"}));

  for (std::size_t sheet = 0; sheet < 3; ++sheet) {
    ASSERT_GE(book.rows[sheet].size(), 3u);
    EXPECT_EQ(book.rows[sheet][1], cells({"Case", "United States v. Doe (1:24-cr-00012)"}));
    EXPECT_EQ(book.rows[sheet][2], cells({"Voucher", "CJA-20, document 240001234 (Entered)"}));
  }

  // Services: the date of the day the slip was kept, hours in tenths, money in dollars and cents.
  const auto& services = book.rows[1];
  // The headings are at index 4, the three slips at 5 to 7 in the order of the bill, and the total
  // at 8. The count is asserted first because the lines below index straight into the rows.
  ASSERT_EQ(services.size(), 9u);
  EXPECT_EQ(services[4], cells({"Date", "Form category", "CJA code", "Hours", "Rate", "Amount", "Description"}));
  // The amount comes from the rounded hours: 2.3 x 164 = 377.20, where the raw 2.25 hours would
  // give 369.00.
  EXPECT_EQ(services[5], cells({"1/2/2025", "In court", "In-Court - d. Trial", "2.3", "$164.00", "$377.20", "Trial, day one"}));
  // The \x01 comes back as the single space, and the carriage return with its line feed as one
  // line feed.
  EXPECT_EQ(services[6], cells({"12/31/2024", "Out of court", "Out of Court - a. Interviews and Conferences", "1.0",
                                "$164.00", "$164.00", "=HYPERLINK(\"http://x.example\") \nnext line"}));
  EXPECT_EQ(services[7], cells({"12/30/2024", "No CJA code yet", "", "0.5", "$164.00", "$82.00", "not coded yet"}));
  // Rows are compared whole, so their length counts too: this one ends at the amount and has no
  // seventh, empty description cell.
  EXPECT_EQ(services[8], cells({"Total", "", "", "3.8", "", "$623.20"}));

  const auto& expenses = book.rows[2];
  ASSERT_EQ(expenses.size(), 8u);
  EXPECT_EQ(expenses[4][3], "Quantity");
  // Miles are rounded before pricing as well: 12.3 x 0.70 = 8.61, while 12.34 x 0.70 would round
  // to 8.64.
  EXPECT_EQ(expenses[5], cells({"1/2/2025", "Travel expenses", "Travel Miles", "12.3", "$0.70", "$8.61", "Courthouse and back"}));
  EXPECT_EQ(expenses[6], cells({"1/3/2025", "Other expenses", "Photocopies", "120", "$0.15", "$18.00", "Discovery"}));
  // The quantity stays blank in the total, as miles and copies share no unit.
  EXPECT_EQ(expenses[7], cells({"Total", "", "", "", "", "$26.61"}));
  EXPECT_EQ(book.find(2, 6, "skipped: not on the statement"), nullptr);

  // The summary: each line of the form, the totals, and the services against the maximum, each
  // row found by the text of one of its cells.
  const std::pair<std::size_t, SheetRow> summary[] = {
      {1, cells({"In court", "d. Trial", "1", "2.3", "$377.20"})},
      {1, cells({"In court", "Total in court", "1", "2.3", "$377.20"})},
      {1, cells({"Out of court", "Total out of court", "1", "1.0", "$164.00"})},
      {1, cells({"Services", "Services with no CJA code yet", "1", "0.5", "$82.00"})},
      {1, cells({"Expenses", "Travel expenses", "1", "", "$8.61"})},
      {1, cells({"Total", "Grand total", "5", "", "$649.81"})},
      {0, cells({"Saved", "2/1/2025"})},
      {0, cells({"Case compensation maximum", "for a felony", "", "", "$13,600.00"})},
      {0, cells({"Services held to it", "this bill with the other bills of its appointment (2 bills)", "", "", "$14,000.00"})},
      {0, cells({"Over the maximum",
                 "the voucher needs a waiver (the presiding judge's certification and the chief judge's approval)", "",
                 "", "$400.00"})},
  };
  // The first member of each pair is the column to search. It must hold a text that picks out the
  // row, because find stops at the first match: "In court" stands in column 0 of two of these
  // rows, so they are found by column 1. The grand total counts 3 services and 2 expenses, without
  // the skipped slip, and 623.20 + 26.61 = 649.81.
  for (const auto& [column, expected] : summary) {
    const SheetRow* row = book.find(0, column, expected[column]);
    ASSERT_NE(row, nullptr) << expected[column];
    EXPECT_EQ(*row, expected);
  }
}

TEST(Statement, SaysWhyABillHasNoMaximumAndTakesAnEmptyBill) {
  struct Case {
    const char* voucherType;
    const char* kind;
    const char* says;
    const char* voucherId;
    const char* voucher;
  };
  // The first case has a type without a maximum, the second a type whose maximum depends on a kind
  // that is still blank. They also cover the voucher line without a document number: with no id it
  // says that none is chosen, with an id it shows the id.
  for (const Case& c : {Case{"CJA-30", "", "none: capital cases have no maximum", "", "CJA-30, no eVoucher voucher chosen yet"},
                        Case{"CJA-20", "", "not known until the kind of representation is chosen on the bill", "4711",
                             "CJA-20, eVoucher document id 4711"}}) {
    Bill bill;
    bill.Summary.VoucherType = c.voucherType;
    bill.Summary.RepresentationKind = c.kind;
    bill.Voucher.Id = c.voucherId;
    auto bytes = statementWorkbook(bill, formTotals(bill), TimePoint::withOffset(2025, 2, 1, 9, 0, 0, 0, 0));
    ASSERT_TRUE(bytes) << bytes.error().message;
    const ReadBack book = readBack(*bytes);
    // All three sheets are there even when the bill has no slips, each of the two lists then
    // saying so in a row of its own.
    ASSERT_EQ(book.rows.size(), 3u);
    const auto* maximum = book.find(0, 0, "Case compensation maximum");
    ASSERT_NE(maximum, nullptr) << c.voucherType;
    EXPECT_EQ((*maximum)[1], c.says);
    EXPECT_EQ(book.rows[0][1], cells({"Case", "No eVoucher appointment chosen yet"}));
    EXPECT_EQ(book.rows[0][2][1], c.voucher);
    EXPECT_NE(book.find(1, 0, "No services on this bill."), nullptr);
    EXPECT_NE(book.find(2, 0, "No expenses on this bill."), nullptr);
  }
}

TEST(Statement, ATextPastACellsLimitIsCutAtACharacterStart) {
  Bill bill = sampleBill();
  // 16,384 two-byte characters: the cell's 32,767 bytes end in the middle of one.
  std::string longText;
  for (int i = 0; i < 16384; ++i) longText += "\xC3\xA9";
  bill.ServiceSlips[0].Description = longText;
  auto bytes = statementWorkbook(bill, formTotals(bill), TimePoint::withOffset(2025, 2, 1, 9, 0, 0, 0, 0));
  ASSERT_TRUE(bytes) << bytes.error().message;
  const ReadBack book = readBack(*bytes);
  ASSERT_GE(book.rows[1].size(), 6u);
  // The text is 32,768 bytes long, one more than fits. 32,766 bytes are 16,383 whole characters,
  // whereas a cut at 32,767 would leave a lone \xC3, which is not valid UTF-8. Row 5, column 6 is
  // the description of the first service slip.
  EXPECT_EQ(book.rows[1][5][6], longText.substr(0, 32766));
}

TEST(Statement, FileNamesHoldNothingThatNamesAFolder) {
  struct Case {
    const char* caseNumber;
    const char* caseTitle;
    const char* voucherType;
    const char* name;
  };
  // The case number is used when there is one, and the title when it is empty. Leading dots and
  // separators go, and an inner run of characters that are not allowed becomes one hyphen, so the
  // two bytes of the u-umlaut give "M-ller". In the voucher type the slash is dropped instead:
  // "CJA/20" gives "CJA20". A part with nothing left, such as "...", is left out along with its
  // space.
  for (const Case& c : {
           Case{"1:24-cr-00012", "United States v. Doe", "CJA-20", "Itemized statement 1-24-cr-00012 CJA-20.xlsx"},
           Case{"", "United States v. Doe", "CJA-21", "Itemized statement United States v. Doe CJA-21.xlsx"},
           Case{"../../etc/passwd", "", "CJA-20", "Itemized statement etc-passwd CJA-20.xlsx"},
           Case{"..\\..\\Windows\\win.ini", "", "CJA-30", "Itemized statement Windows-win.ini CJA-30.xlsx"},
           Case{"M\xC3\xBCller  / 12", "", "CJA-31", "Itemized statement M-ller - 12 CJA-31.xlsx"},
           Case{"", "", "", "Itemized statement.xlsx"},
           Case{"...", "", "CJA/20", "Itemized statement CJA20.xlsx"},
       }) {
    Bill bill;
    bill.Appointment.CaseNumber = c.caseNumber;
    bill.Appointment.CaseTitle = c.caseTitle;
    bill.Summary.VoucherType = c.voucherType;
    EXPECT_EQ(statementFileName(bill), c.name) << c.caseNumber;
  }
}

}  // namespace
}  // namespace quorvel::exports
