/*
 * Builds benchmark bills by arithmetic on a bill number and a slip index: remainders pick entries
 * from the constant tables and keep amounts and dates within fixed ranges. makeBenchBills asks
 * makeBenchBill for each number in turn. That function fills the appointment, account and voucher,
 * then has makeSlip, which dates each slip through slipDate, fill the three slip lists. Bill
 * numbers and indexes must not be negative, since a negative remainder would index before the
 * start of a table.
 */
#include "bill_corpus.hpp"

#include <string>

#include <fmt/format.h>

namespace quorvel::bench {
namespace {

// ---------------------------------------------------------------------------------------------
// The bills. Deterministic, so every run measures the same bytes.

constexpr const char* lastNames[] = {"Alvarez", "Brennan", "Castillo", "Dawson", "Eckert", "Fontaine", "Garrity",
                                     "Hollis",  "Ingram",  "Jablonski", "Keller", "Lindqvist", "Moreau"};
constexpr const char* firstNames[] = {"Marcus", "Denise", "Tyrell", "Rosa", "Gavin", "Nadia", "Curtis"};
constexpr const char* judges[] = {"Hon. Karen M. Whitfield", "Hon. Robert J. Okafor", "Hon. Ellen T. Brandt"};

// An empty code marks the slip as skipped in makeSlip, which reads the first character, so code
// must never be null.
struct SlipKind {
  const char* category;
  const char* code;
  const char* description;  // about 60 characters once the number is in
};

// The number of entries must match the remainder taken in makeBenchBill: 6 here, 3 for the expense
// kinds.
constexpr SlipKind serviceKinds[] = {
    {"Court", "ServicesMotionHours", "Attended detention hearing before the magistrate judge, doc {}"},
    {"Conference", "ServicesInterviewHours", "Telephone conference with client re plea offer, call no. {}"},
    {"Review", "ServicesRecordHours", "Reviewed discovery production vol. {} from AUSA; noted exhibits"},
    {"Research", "ServicesResearchWritingHours", "Drafted motion to suppress evidence from vehicle search, v{}"},
    {"Travel", "ServicesTravelHours", "Travel to county jail for client meeting, round trip leg {}"},
    {"Investigation", "ServicesInvestigativeOtherHours", "Met with investigator re witness interviews, follow-up {}"},
};
constexpr SlipKind expenseKinds[] = {
    {"Mileage", "ExpensesTravelMiles", "Mileage to detention center and back for client visit, trip {}"},
    {"Copies", "ExpensesPhotocopies", "Photocopies of discovery for client review, batch {} of pages"},
    {"Postage", "ExpensesPostage", "Postage for mailing discovery and correspondence, packet {}"},
};
constexpr SlipKind skippedKind = {"Admin", "", "Internal staff meeting re case calendar, not billable, item {}"};

constexpr const char* validationMessages[] = {
    "Units must be greater than zero",
    "Date is outside the period of the bill",
    "Description is longer than the eVoucher form allows",
};

// Day n (0..121) of September to December 2023, at local midnight in US Eastern time.
TimePoint slipDate(int n) {
  // The lengths add up to 122, the same number as the remainder below, so the loop always stops
  // inside one of the four months.
  constexpr int monthDays[] = {30, 31, 30, 31};
  int month = 9, day = n % 122;
  // Takes off whole months until the zero-based day fits. For n = 61, 61 - 30 - 31 leaves 0 in
  // month 11, which becomes 1 November once day is made one-based.
  for (int length : monthDays) {
    if (day < length) break;
    day -= length;
    ++month;
  }
  ++day;
  bool daylight = month < 11 || (month == 11 && day < 5);
  return TimePoint::withOffset(2023, month, day, 0, 0, 0, 0, (daylight ? -4 : -5) * 3600);
}

Slip makeSlip(int bill, int index, const SlipKind& kind, bool expense) {
  Slip slip;
  slip.Date = slipDate(bill * 3 + index);
  // The empty code is tested first, so it wins over the expense flag.
  slip.Type = std::string(kind.code[0] == '\0' ? slip_type::Skipped : expense ? slip_type::Expense : slip_type::Service);
  slip.Category = kind.category;
  slip.CJACode = kind.code;
  if (expense) {
    // Gives 12.5 to 101.5; bill 0, index 70 has 1190 % 90 = 20 and so 32.5 units.
    slip.Units = static_cast<float>(12 + (bill * 31 + index * 17) % 90) + 0.5f;  // miles, pages, stamps
    slip.Rate = index % 3 == 0 ? 0.655f : 0.1f;
  } else {
    // Gives 0.1 to 3.5; bill 50, index 10 has 120 % 35 = 15 and so 1.6. Skipped slips take this
    // branch too.
    slip.Units = static_cast<float>(1 + (bill + index * 7) % 35) / 10.0f;  // tenths of an hour
    slip.Rate = 164.0f;
  }
  // The pattern comes from a table at run time, so fmt::runtime is needed to bypass the
  // compile-time format check. The number stays within 100 to 999, which keeps the text length
  // steady.
  slip.Description = fmt::format(fmt::runtime(kind.description), 100 + (bill * 13 + index) % 900);
  slip.ValidationErrors = List<std::string>::makeEmpty();
  if (index % 9 == 4) slip.ValidationErrors.push_back(validationMessages[(bill + index) % 3]);
  // Indexes 13, 40, 67 and 94 also meet the condition above, so these slips carry two messages,
  // and the shifted remainder makes the two differ.
  if (index % 27 == 13) slip.ValidationErrors.push_back(validationMessages[(bill + index + 1) % 3]);
  return slip;
}

}  // namespace

Bill makeBenchBill(int n) {
  // 7 and 13 share no factor, so a full name first repeats after 91 bills.
  std::string client = fmt::format("{} {}", firstNames[n % 7], lastNames[n % 13]);
  std::string caseNumber = fmt::format("1:23-cr-{:05}", 140 + n * 3);
  std::string appointmentId = fmt::format("{}", 2023000140 + n);
  std::string representationId = fmt::format("{}", 88100 + n * 11);

  Bill bill = newBill(std::string(voucher_type::all[n % 4]));
  bill.Created = TimePoint::withOffset(2023, 12, 1 + n % 28, 9 + n % 8, n % 60, (n * 7) % 60, 120000000 + n * 1013,
                                       -5 * 3600);
  // The same bills, every fifth one, get an approved voucher decision below; keep the two
  // conditions in step.
  if (n % 5 == 0) bill.Summary.Status = std::string(bill_status::Uploaded);

  Appointment& a = bill.Appointment;
  a.Id = fmt::format("appt-{:04}", n);
  a.AppealCaseNumber = fmt::format("23-{:04}", 3100 + n);
  a.AppointmentID = appointmentId;
  // Must stay the numeric form of the AppointmentID text, which is built from the same sum.
  a.AppointmentIDValue = static_cast<double>(2023000140 + n);
  a.AttorneyName = "Jordan P. Ashworth";
  a.CaseNumber = caseNumber;
  a.CaseTitle = fmt::format("USA v. {}", lastNames[n % 13]);
  a.CourtType = std::string(court_type::DistrictCourt);
  a.CivilCaseNumber = fmt::format("1:23-cv-{:05}", 900 + n);
  a.CriminalCaseNumber = caseNumber;
  a.DefendantNumber = 1 + n % 4;
  a.DivisionalCode = "1";
  a.MagistrateCaseNumber = fmt::format("1:23-mj-{:05}", 300 + n);
  a.MagistrateJudge = judges[(n + 1) % 3];
  a.OrderDate = CalendarDate{2023, 8 + n % 2, 1 + n % 28};
  a.OrderType = "Appointing Counsel";
  a.OtherCaseNumber = fmt::format("CP-22-{:04}", 500 + n);
  a.PersonRepresented = client;
  a.PresidingJudge = judges[n % 3];
  a.RepresentationID = representationId;
  a.RepresentationIDValue = static_cast<double>(88100 + n * 11);
  a.RepresentationType = "Felony";

  bill.Account = Account{fmt::format("acct-{}", 7000 + n), "Jordan P. Ashworth, Esq.",
                         fmt::format("https://evoucher.example.test/accounts/{}", 7000 + n)};

  Voucher& v = bill.Voucher;
  v.Id = fmt::format("vch-{:05}", 41000 + n);
  v.AdjustedAmount = 0.0;
  v.ApprovedAmount = 5120.25 + n;
  v.CaseNumber = caseNumber;
  v.ClaimedAmount = 5347.8 + n * 2.5;
  v.ClaimStatus = "Submitted";
  v.DateEntered = CalendarDate{2023, 12, 1 + n % 28};
  v.Deactivated = "N";
  v.Decision = n % 5 == 0 ? "Approved" : "Pending";
  v.DefendantName = client;
  v.DefendantNumber = fmt::format("{}", 1 + n % 4);
  v.DocumentID = fmt::format("{}", 9912000 + n);
  v.DocumentLink = fmt::format("https://evoucher.example.test/documents/{}", 9912000 + n);
  v.DocumentNumber = fmt::format("{}", 57 + n);
  v.DocumentTypeID = "20";
  v.OrderDate = a.OrderDate;
  v.OwnerID = fmt::format("{}", 310 + n % 9);
  v.PayeeName = "Jordan P. Ashworth";
  v.PaymentNumber = fmt::format("P{:07}", 120000 + n);
  v.PaymentStatus = "Not Paid";
  v.Returned = "N";
  // The service dates and the Period text span the same four months that slipDate covers, so
  // change them together.
  v.ServiceEnd = CalendarDate{2023, 12, 31};
  v.ServiceStart = CalendarDate{2023, 9, 1};
  v.SpecialtyName = "Panel Attorney";
  v.Status = "AUD";
  v.StatusDesc = "Under audit review";
  v.StatusIcon = "status-audit";

  bill.Period = "Interim 1: 09/01/2023 - 12/31/2023";

  // The index runs on across the three lists, so expense slips get 70 to 94 and skipped slips 95
  // to 99. No skipped slip therefore meets the validation message conditions in makeSlip.
  for (int i = 0; i < slipsPerBill; ++i) {
    if (i < serviceSlipsPerBill) {
      bill.ServiceSlips.push_back(makeSlip(n, i, serviceKinds[(n + i) % 6], false));
    } else if (i < serviceSlipsPerBill + expenseSlipsPerBill) {
      bill.ExpenseSlips.push_back(makeSlip(n, i, expenseKinds[(n + i) % 3], true));
    } else {
      bill.SkippedSlips.push_back(makeSlip(n, i, skippedKind, false));
    }
  }
  return bill;
}

// Bills are appended in number order, so bill n sits at position n of the list.
List<Bill> makeBenchBills() {
  List<Bill> bills = List<Bill>::makeEmpty();
  for (int n = 0; n < billCount; ++n) bills.push_back(makeBenchBill(n));
  return bills;
}

}  // namespace quorvel::bench
