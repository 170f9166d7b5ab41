/*
 * Checks the audit of a single slip and the audit of a whole bill, which returns separate results
 * for service, expense and skipped slips and for the bill itself. Test slips start from builders
 * that yield a clean slip, and each case then spoils the fields it is about. Findings are mostly
 * compared as ordered message texts; where the level, the fix method or null matters, the JSON
 * form is compared instead. The last test captures the log records that one bill audit writes and
 * compares them in order.
 */
#include "bills/audit.hpp"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bills/cja_codes.hpp"
#include "common/logging.hpp"
#include "support/scoped.hpp"
#include "support/temp_home.hpp"

namespace quorvel {
namespace {
using testing::CapturingWriter;

// Seconds in a day, signed so that -day steps back in time.
constexpr std::int64_t day = 86400;

// Shifts the instant through its Unix seconds and keeps the original offset. The nanoseconds are
// added without a carry here, so callers keep the sum below one second.
TimePoint plusSeconds(const TimePoint& t, std::int64_t seconds, std::int32_t nanos = 0) {
  return TimePoint::fromUnix(t.unixSeconds() + seconds, t.nanoseconds() + nanos, t.offsetSeconds());
}

// Midnight at a fixed UTC offset in whole hours: hours = -4 gives an offset of -14400 seconds, so
// that midnight is 04:00 UTC on the same day.
TimePoint atOffset(int y, int mo, int d, int hours) {
  return TimePoint::withOffset(y, mo, d, 0, 0, 0, 0, hours * 3600);
}

// Passes every check as long as the date is acceptable, so a finding in a test comes from the
// field that test changed. Two calls with the same date give equal slips, which a bill audit
// reports as duplicates.
Slip serviceSlip(const TimePoint& date) {
  Slip slip;
  slip.Date = date;
  slip.Type = "Service";
  slip.CJACode = "ServicesTrialHours";
  slip.Units = 2;
  slip.Rate = 164;
  slip.Description = "Trial, first day";
  return slip;
}

// Units are miles for ExpensesTravelMiles; for other expense codes units times rate is the amount
// that gets checked. The filled description keeps the missing-description finding out of the
// results.
Slip expenseSlip(const TimePoint& date, std::string code, float units, float rate) {
  Slip slip;
  slip.Date = date;
  slip.Type = "Expense";
  slip.CJACode = std::move(code);
  slip.Units = units;
  slip.Rate = rate;
  slip.Description = "Filing by mail";
  return slip;
}

// Keeps the order of the findings but drops level and fix method. A null result and an empty one
// both come out as an empty list, so tests that care about null compare toJson instead.
std::vector<std::string> messagesOf(const AuditResults& results) {
  std::vector<std::string> messages;
  for (const AuditResult& result : results) messages.push_back(result.Message);
  return messages;
}

using Messages = std::vector<std::string>;
// The expected texts are spelled out here rather than taken from the audit, so a changed wording
// fails the tests.
const std::string badDate = "This slip has an unsupported date";
const std::string badType = "This slip has an unsupported type";
const std::string noCode = "This slip does not have a CJA code";
const std::string badExpenseCode = "This expense slip has an unsupported CJA code";
const std::string badMiles = "This mileage slip has invalid miles";
const std::string badAmount = "This expense slip's total amount is invalid";
const std::string badServiceCode = "This service slip has an unsupported CJA code";
const std::string badHours = "This service slip has invalid hours";
// Also pasted unescaped into the JSON text of the logging test, so it must stay free of double
// quotes and backslashes.
const std::string noDescription = "This slip does not have a description";

// The first use of the "Bills" logger reads the user settings: keep them in a private home.
// Slips are audited against a fixed current moment.
class AuditTest : public ::testing::Test {
 protected:
  // Must stay the first member: members are built in declaration order, and GetCJACodes below
  // already writes to the "Bills" logger.
  testing::TempHome home;
  const CJACodes services = GetCJACodes("Service");
  const CJACodes expenses = GetCJACodes("Expense");
  // Noon UTC with zero nanoseconds, so adding a single nanosecond gives the very next instant
  // after the accepted limit. It must be declared before yesterday, which is computed from it.
  const TimePoint now = TimePoint::withOffset(2024, 6, 15, 12, 0, 0, 0, 0);
  const TimePoint yesterday = plusSeconds(now, -day);

  Messages audit(const Slip& slip) const { return messagesOf(Audit(services, expenses, slip, now)); }
};

TEST_F(AuditTest, FindingsOfOneSlipComeInTheOrderOfTheChecks) {
  // Takes the slip by value, so each case changes its own copy and the three clean slips below
  // stay clean.
  auto with = [](Slip slip, auto change) {
    change(slip);
    return slip;
  };
  const Slip service = serviceSlip(yesterday);
  const Slip postage = expenseSlip(yesterday, "ExpensesPostage", 1, 0.68f);
  const Slip mileage = expenseSlip(yesterday, "ExpensesTravelMiles", 12, 0.655f);
  struct Case {
    const char* what;
    Slip slip;
    Messages expected;
  };
  // Findings come in the order date, type, code, description. An unsupported code ends the look at
  // the numbers: a service slip with ExpensesPostage and 0 hours gets only the code finding.
  // Mileage is judged by its miles alone, while postage is judged by the product, so either 0
  // units or rate 0 makes its amount invalid. Types match by exact case, and with an unknown type
  // a code that is present is not judged, so "service" with "Nonsense" yields only the type
  // finding.
  const Case cases[] = {
      {"clean service slip", service, {}},
      {"service rate is not examined", with(service, [](Slip& s) { s.Rate = 0; }), {}},
      {"service without hours", with(service, [](Slip& s) { s.Units = 0; }), {badHours}},
      {"service with negative hours", with(service, [](Slip& s) { s.Units = -1.5f; }), {badHours}},
      {"service with an expense code: hours not examined",
       with(service, [](Slip& s) { s.CJACode = "ExpensesPostage"; s.Units = 0; }), {badServiceCode}},
      {"service without code", with(service, [](Slip& s) { s.CJACode = ""; }), {noCode}},
      {"clean postage", postage, {}},
      {"clean mileage", mileage, {}},
      {"mileage rate is not examined", with(mileage, [](Slip& s) { s.Rate = 0; }), {}},
      {"mileage with 0 miles", with(mileage, [](Slip& s) { s.Units = 0; }), {badMiles}},
      {"postage with rate 0", with(postage, [](Slip& s) { s.Rate = 0; }), {badAmount}},
      {"postage with 0 units", with(postage, [](Slip& s) { s.Units = 0; }), {badAmount}},
      {"expense with a service code: amount not examined",
       with(postage, [](Slip& s) { s.CJACode = "ServicesTravelHours"; s.Rate = 0; }), {badExpenseCode}},
      {"expense with an unknown code", with(postage, [](Slip& s) { s.CJACode = "Postage"; }), {badExpenseCode}},
      {"description of spaces counts", with(postage, [](Slip& s) { s.Description = "   "; }), {}},
      {"future, no code, no description",
       with(service, [this](Slip& s) { s.Date = plusSeconds(now, 1); s.CJACode = ""; s.Description = ""; }),
       {badDate, noCode, noDescription}},
      {"every check that can fail at once",
       with(service, [](Slip& s) { s.Date = TimePoint(); s.Type = "Other"; s.CJACode = ""; s.Description = ""; }),
       {badDate, badType, noCode, noDescription}},
      {"skipped type with a code: only the kind is examined",
       with(postage, [](Slip& s) { s.Type = "Skipped"; s.Units = 0; s.Rate = 0; }), {badType}},
      {"lower-case service type with an unsupported code",
       with(service, [](Slip& s) { s.Type = "service"; s.CJACode = "Nonsense"; s.Units = 0; }), {badType}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(audit(c.slip), c.expected) << c.what;
  }
}

TEST_F(AuditTest, DatesAreAcceptedFromThe2013BoundUpToNowAsInstants) {
  struct Case {
    const char* what;
    TimePoint date;
    bool accepted;
  };
  // Both limits are inclusive, and the lower one is midnight UTC on September 1, 2013. Local
  // midnight that day at -4 is 04:00 UTC and passes; at +2 it is 22:00 UTC on August 31 and fails,
  // although the calendar date reads the same.
  const Case cases[] = {
      {"no date (zero time)", TimePoint(), false},
      {"2013-08-31 local midnight, New York", atOffset(2013, 8, 31, -4), false},
      {"last nanosecond before the bound", TimePoint::withOffset(2013, 8, 31, 23, 59, 59, 999'999'999, 0), false},
      {"the bound itself", atOffset(2013, 9, 1, 0), true},
      {"2013-09-01 local midnight, New York", atOffset(2013, 9, 1, -4), true},
      {"2013-09-01 local midnight, Honolulu", atOffset(2013, 9, 1, -10), true},
      {"2013-09-01 local midnight east of UTC is still August 31 in UTC", atOffset(2013, 9, 1, 2), false},
      {"yesterday", yesterday, true},
      {"the current moment", now, true},
      {"one nanosecond after now", plusSeconds(now, 0, 1), false},
      {"next year", plusSeconds(now, 365 * day), false},
  };
  for (const Case& c : cases) {
    Slip slip = serviceSlip(c.date);
    EXPECT_EQ(audit(slip), c.accepted ? Messages{} : Messages{badDate}) << c.what << ": " << c.date.toRfc3339();
  }
}

TEST_F(AuditTest, FindingsAreErrorsFixedOnTheSlipAndACleanSlipIsWrittenNull) {
  Slip slip = serviceSlip(yesterday);
  // A slip without findings is written as null, not as an empty array; messagesOf could not tell
  // the two apart.
  EXPECT_EQ(toJson(Audit(services, expenses, slip, now)), "null");
  slip.Description = "";
  EXPECT_EQ(toJson(Audit(services, expenses, slip, now)),
            R"([{"level":"ERROR","message":"This slip does not have a description","fixMethod":"SLIP"}])");
}

TEST_F(AuditTest, WithoutAGivenMomentTheClockDecides) {
  const TimePoint realNow = TimePoint::now();
  EXPECT_EQ(messagesOf(Audit(services, expenses, serviceSlip(plusSeconds(realNow, -day)))), Messages{});
  // A full hour ahead, so the date is still in the future when Audit reads the clock a little
  // later than this test did.
  EXPECT_EQ(messagesOf(Audit(services, expenses, serviceSlip(plusSeconds(realNow, 3600)))), Messages{badDate});
}

// Bills are audited against the clock: their slips are dated relative to it.
class AuditSlipsTest : public ::testing::Test {
 protected:
  testing::TempHome home;
  // Taken from the real clock because AuditSlips is given only the bill and no moment to audit
  // against.
  const TimePoint yesterday = plusSeconds(TimePoint::now(), -day);
};

TEST_F(AuditSlipsTest, ABillWithoutExpenseSlipsHasOneEntryPerServiceSlipAndNullExpenseResults) {
  Bill bill = newBill("CJA-20");  // all three lists filled but empty
  Slip undescribed = serviceSlip(yesterday);
  undescribed.Description = "";
  Slip second = serviceSlip(yesterday);
  // The changed description keeps this slip from equalling the first one, which would add
  // duplicate warnings to both.
  second.Description = "Trial, second day";
  bill.ServiceSlips = List<Slip>{serviceSlip(yesterday), undescribed, second};
  // With a zero date and no code this slip would fail several checks, so it would show up if
  // skipped slips leaked into the service or expense results.
  Slip skipped = expenseSlip(TimePoint(), "", 0, 0);
  skipped.Type = "Skipped";
  bill.SkippedSlips = List<Slip>{skipped, skipped};

  const SlipAudit audit = AuditSlips(bill);
  ASSERT_EQ(audit.ServiceResults.size(), 3u);
  EXPECT_EQ(messagesOf(audit.ServiceResults[0]), Messages{});
  EXPECT_EQ(messagesOf(audit.ServiceResults[1]), Messages{noDescription});
  EXPECT_EQ(messagesOf(audit.ServiceResults[2]), Messages{});
  EXPECT_EQ(toJson(audit.ServiceResults),
            R"([null,[{"level":"ERROR","message":"This slip does not have a description","fixMethod":"SLIP"}],null])");
  // The expense list exists but is empty, and its results are still null rather than an empty
  // array.
  EXPECT_EQ(toJson(audit.ExpenseResults), "null");
}

TEST_F(AuditSlipsTest, ExpenseSlipsAreAuditedAtTheirPositionsAndSkippedSlipsNever) {
  Bill bill;  // service list never filled
  bill.ExpenseSlips = List<Slip>{expenseSlip(yesterday, "ExpensesTravelMiles", 0, 0.655f),
                                 expenseSlip(yesterday, "ExpensesPostage", 1, 0.68f),
                                 expenseSlip(yesterday, "ServicesTrialHours", 1, 1)};
  // An amount of 0 would be a finding on an ordinary postage slip; the expense results must still
  // have exactly three entries.
  Slip skipped = expenseSlip(yesterday, "ExpensesPostage", 0, 0);
  skipped.Type = "Skipped";
  bill.SkippedSlips = List<Slip>{skipped};

  const SlipAudit audit = AuditSlips(bill);
  EXPECT_EQ(toJson(audit.ServiceResults), "null");
  ASSERT_EQ(audit.ExpenseResults.size(), 3u);
  EXPECT_EQ(messagesOf(audit.ExpenseResults[0]), Messages{badMiles});
  EXPECT_EQ(messagesOf(audit.ExpenseResults[1]), Messages{});
  EXPECT_EQ(messagesOf(audit.ExpenseResults[2]), Messages{badExpenseCode});
  // A slip whose type disagrees with its list is judged by its own type.
  bill.ExpenseSlips[1].Type = "Service";
  // The slip keeps its ExpensesPostage code, so judged as a service slip it has an unsupported
  // code, though it stays at its place in the expense results.
  EXPECT_EQ(messagesOf(AuditSlips(bill).ExpenseResults[1]), Messages{badServiceCode});
}

// Numbers eVoucher would take otherwise block the entry until rounded; slips that look entered
// twice and skipped slips are only told of; a bill with nothing to enter says so.
TEST_F(AuditSlipsTest, WarningsTellWhatTheEntryWouldChangeDoubleOrLeaveOut) {
  Bill bill = newBill("CJA-20");
  EXPECT_EQ(toJson(AuditSlips(bill).BillResults),
            R"([{"level":"ERROR","message":"This bill has no service or expense slips: there is nothing to enter",)"
            R"("fixMethod":"NONE"}])");

  Slip quarter = serviceSlip(yesterday);
  // 2.25 is exact in binary, so this is a true tie between 2.2 and 2.3, and the expected message
  // rounds it up. The 10.25 miles below are the same case.
  quarter.Units = 2.25f;
  Slip other = serviceSlip(yesterday);
  other.Description = "Trial, second day";
  bill.ServiceSlips = List<Slip>{quarter, other, serviceSlip(yesterday), serviceSlip(yesterday)};
  // Mileage is checked for tenths of a mile only: 10.25 times 0.67 is not whole cents either, yet
  // just the miles are reported. For the copies, 3 times 0.655 is $1.965 and rounds to $1.97; the
  // float 0.655f lies slightly below 0.655, so rounding the raw binary product would give $1.96.
  // 130 times 0.15 is $19.50 and must pass even though 0.15f is inexact.
  bill.ExpenseSlips = List<Slip>{expenseSlip(yesterday, "ExpensesTravelMiles", 10.25f, 0.67f),
                                 expenseSlip(yesterday, "ExpensesPhotocopies", 3, 0.655f),
                                 expenseSlip(yesterday, "ExpensesPhotocopies", 130, 0.15f)};
  Slip skipped = expenseSlip(yesterday, "ExpensesPostage", 1, 1);
  skipped.Type = "Skipped";
  bill.SkippedSlips = List<Slip>{skipped, skipped};

  const SlipAudit audit = AuditSlips(bill);
  EXPECT_EQ(toJson(audit.BillResults), "null");
  EXPECT_EQ(toJson(audit.ServiceResults[0]),
            R"([{"level":"WARNING","message":"eVoucher takes hours in tenths: round 2.25 hours to 2.3","fixMethod":"ROUND"}])");
  // Differs from slips 3 and 4 in its description alone, which is enough not to count as a
  // duplicate.
  EXPECT_EQ(messagesOf(audit.ServiceResults[1]), Messages{});
  // Two equal slips name each other; the rounded 2.25 hours are not 2 hours.
  EXPECT_EQ(toJson(audit.ServiceResults[2]),
            R"([{"level":"WARNING","message":"This slip may be a duplicate of service slip 4: the same date, category, )"
            R"(hours, rate and description","fixMethod":"SLIP"}])");
  // Slip numbers in messages count from 1 while the results are indexed from 0: index 3 is slip 4,
  // and it names slip 3.
  EXPECT_EQ(messagesOf(audit.ServiceResults[3]),
            Messages{"This slip may be a duplicate of service slip 3: the same date, category, hours, rate and description"});
  EXPECT_EQ(messagesOf(audit.ExpenseResults[0]), Messages{"eVoucher takes miles in tenths: round 10.25 miles to 10.3"});
  EXPECT_EQ(messagesOf(audit.ExpenseResults[1]), Messages{"eVoucher takes amounts in whole cents: round $1.965 to $1.97"});
  EXPECT_EQ(messagesOf(audit.ExpenseResults[2]), Messages{});
  // The two skipped slips are equal, yet each gets only the notice that it is skipped and no
  // duplicate warning.
  EXPECT_EQ(toJson(audit.SkippedResults),
            R"([[{"level":"WARNING","message":"This slip is skipped and will not be entered","fixMethod":"SKIPPED"}],)"
            R"([{"level":"WARNING","message":"This slip is skipped and will not be entered","fixMethod":"SKIPPED"}]])");
}

TEST_F(AuditSlipsTest, LogsOnTheBillsLoggerAtDebugLevel) {
  auto writer = std::make_shared<CapturingWriter>();
  // Sends the logger's records to the capturing writer. Debug is set on both the handler and the
  // logger, since the expected records are all at that level.
  logging::GetLogger("Bills").configure(
      std::make_shared<logging::ContextualHandler>(
          "Bills", std::make_shared<logging::JSONLinesHandler>(writer, logging::Level::Debug)),
      logging::Level::Debug);

  Bill bill;
  Slip slip = serviceSlip(yesterday);
  slip.Description = "";
  bill.ServiceSlips = List<Slip>{slip};
  AuditSlips(bill);
  // Has to come before the expected list is built: the GetCJACodes calls there log on the same
  // logger and would add their own records to the captured ones.
  logging::GetGlobalLogManager().SetDiagnostics(false);  // back to the process's own handlers

  // The outer array has one entry per service slip, the inner one holds that slip's findings.
  const Json findings = Json::parse(R"([[{"level":"ERROR","message":")" + noDescription +
                                    R"(","fixMethod":"SLIP"}]])");
  // Both code lists are fetched between the audit's own enter and exit records, the expense codes
  // too, although this bill has no expense slips.
  const std::vector<Json> expected = {
      {{"msg", "enter"}, {"func", "Slip.AuditSlips"}, {"bill", Json::parse(toJson(bill))}},
      {{"msg", "enter"}, {"func", "GetCJACodes"}, {"slipType", "Service"}},
      {{"msg", "exit"}, {"func", "GetCJACodes"}, {"codes", Json::parse(toJson(GetCJACodes("Service")))}},
      {{"msg", "enter"}, {"func", "GetCJACodes"}, {"slipType", "Expense"}},
      {{"msg", "exit"}, {"func", "GetCJACodes"}, {"codes", Json::parse(toJson(GetCJACodes("Expense")))}},
      {{"msg", "exit"},
       {"func", "Slip.AuditSlips"},
       {"serviceResults", findings},
       {"expenseResults", nullptr},
       {"skippedResults", nullptr},
       {"billResults", nullptr}},
  };
  const std::vector<Json> records = writer->records();
  // Stops the test on a different count, so the loop cannot index past the end of expected.
  ASSERT_EQ(records.size(), expected.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    Json record = records[i];
    EXPECT_EQ(record["level"], "DEBUG");
    EXPECT_EQ(record["component"], "Bills");
    // The time differs on every run and cannot be compared; level and component were checked just
    // above and are not repeated in the expected records.
    for (const char* fixed : {"time", "level", "component"}) record.erase(fixed);
    EXPECT_EQ(record, expected[i]) << i;
  }
}

}  // namespace
}  // namespace quorvel
