/*
 * Checks how a bill's services are measured against the case compensation maximum, from the choice
 * of figure to the wording of the finding. The kind of representation, the voucher type, the
 * latest service day and any prior authorisation select an amount from dated tables; service
 * totals, taken over the bills of one appointment, are then compared with it. The helpers build
 * bills in memory, mostly at $100 an hour so that the expected dollars can be read off the hours.
 * The last test follows the tables through the settings file, where the user's own figures must
 * survive a refresh.
 */
#include "bills/compensation_maximum.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/settings.hpp"
#include "support/scoped.hpp"
#include "support/temp_home.hpp"

namespace quorvel {
namespace {
using testing::ScopedTimeZone;
using testing::TempHome;

// Members are built in the order they are declared, so the home and the time zone are set before
// the default tables are made. Keep tables last: the offsets expected in the settings file, -04:00
// in September and -05:00 in December, are those of New York.
class CompensationMaximum : public ::testing::Test {
 protected:
  TempHome home;
  ScopedTimeZone zone{"America/New_York"};
  const CaseMaximumSettings tables = NewDefaultCaseMaximumSettings();
};

// Makes a time on the hour at a fixed UTC offset, whatever the local zone. The offset comes before
// the hour: at(2024, 12, 31, -8, 23) is 23:00 at -08:00.
TimePoint at(int y, int mo, int d, int offsetHours = -5, int hour = 0) {
  return TimePoint::withOffset(y, mo, d, hour, 0, 0, 0, offsetHours * 3600);
}

// At the default rate the total is a hundred times the hours, so 136 hours make $13,600, exactly
// the 2025 maximum for a felony.
Slip service(const TimePoint& date, float hours, float rate = 100) {
  Slip slip;
  slip.Date = date;
  slip.Type = "Service";
  slip.CJACode = "ServicesTrialHours";
  slip.Units = hours;
  slip.Rate = rate;
  slip.Description = "Trial";
  return slip;
}

// Fills in only the service slips. Tests that need expenses, skipped slips, an appointment or a
// prior authorisation set them on the returned bill.
Bill bill(const char* voucherType, const char* kind, List<Slip> services) {
  Bill b = newBill(voucherType);
  b.Summary.RepresentationKind = kind;
  b.ServiceSlips = std::move(services);
  return b;
}

// Joins level, fix method and message into one string per finding, so that a single comparison
// covers all three as well as the number and order of findings.
std::vector<std::string> describe(const AuditResults& findings) {
  std::vector<std::string> out;
  for (const AuditResult& f : findings) out.push_back(f.Level + " " + f.FixMethod + " " + f.Message);
  return out;
}

TEST(RepresentationType, NamesAKindOnlyWhenItIsPlain) {
  // Case and surrounding spaces do not matter, but wording that leaves the kind open gives an
  // empty string. "Other" alone is a kind, while "Other: Material Witness" is not, and "Habeas
  // Corpus" without "Non-Capital" stays undecided.
  const std::pair<const char*, const char*> cases[] = {
      {"Felony", "felony"},
      {"  FELONY ", "felony"},
      {"Misdemeanor", "misdemeanor"},
      {"Petty Offense", ""},
      {"Appeal", "appeal"},
      {"Felony Appeal", "appeal"},
      {"Parole Proceeding", "parole"},
      {"Parole - Appeal", "parole-appeal"},
      {"Non-Capital Habeas", "felony"},
      {"Habeas Corpus", ""},
      {"Capital Habeas", ""},
      {"Capital Prosecution", ""},
      {"Other", "other"},
      {"Other: Material Witness", ""},
      {"", ""},
  };
  for (const auto& [text, kind] : cases) EXPECT_EQ(kindOfRepresentationType(text), kind) << text;
}

TEST_F(CompensationMaximum, TheMaximumInForceOnTheLatestServiceDayApplies) {
  struct Case {
    const char* kind;
    const char* voucherType;
    TimePoint latest;
    bool prior;
    // Empty where no maximum is to be returned, either because none applies or because the tables
    // hold no figure for that kind and period.
    std::optional<double> amount;
  };
  // The two rows with other offsets fail if dates are converted to local time first. 23:00 on
  // 2024-12-31 at -08:00 is already 2025-01-01 02:00 in New York, yet takes the 2024 figure;
  // midnight on 2025-01-01 at +09:00 is still 2024-12-31 10:00 there, yet takes the 2025 one.
  const Case cases[] = {
      {"felony", "CJA-20", at(2024, 12, 31), false, 13400},
      {"felony", "CJA-20", at(2025, 1, 1), false, 13600},
      {"felony", "CJA-20", at(2023, 6, 1), false, 12800},
      {"felony", "CJA-20", at(2011, 6, 1), false, 12800},  // before every period: the first
      {"felony", "CJA-20", at(2150, 6, 1), false, 13600},  // after every period: the last
      // The day as written where the work was done, not where the program runs.
      {"felony", "CJA-20", at(2024, 12, 31, -8, 23), false, 13400},
      {"felony", "CJA-20", at(2025, 1, 1, 9), false, 13600},
      {"misdemeanor", "CJA-20", at(2023, 12, 31), false, 3600},
      {"misdemeanor", "CJA-20", at(2024, 2, 1), false, 3800},
      {"misdemeanor", "CJA-20", at(2025, 2, 1), false, 3900},
      {"appeal", "CJA-20", at(2023, 2, 1), false, 9100},
      {"appeal", "CJA-20", at(2024, 2, 1), false, 9600},
      {"appeal", "CJA-20", at(2025, 2, 1), false, 9700},
      {"parole", "CJA-20", at(2023, 2, 1), false, std::nullopt},
      {"parole", "CJA-20", at(2024, 2, 1), false, 2900},
      {"parole-appeal", "CJA-20", at(2024, 2, 1), false, std::nullopt},
      {"parole-appeal", "CJA-20", at(2025, 2, 1), false, 9700},
      {"other", "CJA-20", at(2023, 2, 1), false, std::nullopt},
      {"other", "CJA-20", at(2025, 2, 1), false, 2900},
      {"", "CJA-20", at(2025, 2, 1), false, std::nullopt},
      {"Felony", "CJA-20", at(2025, 2, 1), false, std::nullopt},
      // Capital vouchers have no maximum, whatever the kind.
      {"felony", "CJA-30", at(2025, 2, 1), false, std::nullopt},
      {"", "CJA-31", at(2025, 2, 1), true, std::nullopt},
      // Service providers: by prior authorisation, not by kind.
      {"", "CJA-21", at(2025, 2, 1), false, 1000},
      {"felony", "CJA-21", at(2025, 2, 1), true, 3000},
      {"felony", "cja-20", at(2025, 2, 1), false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.voucherType) + " " + c.kind + " " + c.latest.toRfc3339());
    const auto maximum = applicableMaximum(tables, c.kind, c.voucherType, c.latest, c.prior);
    // Stops the test on a disagreement, since the comparison below dereferences both optionals.
    ASSERT_EQ(maximum.has_value(), c.amount.has_value());
    if (maximum) {
      EXPECT_EQ(maximum->Amount, *c.amount);
    }
  }
  // These texts end the sentence of a finding, after "case compensation maximum for".
  EXPECT_EQ(applicableMaximum(tables, "parole", "CJA-20", at(2025, 1, 1), false)->For, "a parole proceeding");
  EXPECT_EQ(applicableMaximum(tables, "", "CJA-21", at(2025, 1, 1), true)->For, "services with prior authorisation");
}

TEST_F(CompensationMaximum, ServicesCountAsTheyWillBeEnteredWithoutExpensesOrSkippedSlips) {
  // Each slip's hours are rounded before they are multiplied. Without rounding, 2.25 and 0.04
  // hours at $175 would come to $400.75 instead of $402.50.
  Bill b = bill("CJA-20", "felony", {service(at(2025, 1, 2), 2.25f, 175), service(at(2025, 1, 3), 0.04f, 175)});
  // Large enough, at $100,000, that counting this slip or the skipped one below could not go
  // unnoticed.
  b.ExpenseSlips = {service(at(2025, 1, 2), 1000, 100)};
  b.ExpenseSlips[0].Type = "Expense";
  b.SkippedSlips = {service(at(2025, 1, 2), 1000, 100)};
  b.SkippedSlips[0].Type = "Skipped";
  // 2.3 hours and 0 hours at $175.
  EXPECT_EQ(billServicesCents(b), 40250);
  // CJA-21 rates in tenths of a dollar: 1.5 hours at $85.25 entered as $85.30.
  EXPECT_EQ(billServicesCents(bill("CJA-21", "", {service(at(2025, 1, 2), 1.5f, 85.25f)})), 12795);
}

TEST_F(CompensationMaximum, FindingsAtThePartsOfTheMaximum) {
  // Only findings past the maximum end with this text; those from 80% up to the maximum itself are
  // INFO without it.
  const std::string waiver =
      ": the voucher needs a waiver (the presiding judge's certification and the chief judge's approval)";
  struct Case {
    const char* name;
    Bill bill;
    std::vector<std::string> expected;
  };
  // The threshold is tested on the amount, not on the percentage shown: $10,870 is 79.9% of
  // $13,600 and gives nothing, though it would round to 80. The percentage is rounded to the
  // nearest whole, so $11,000 (80.9%) reads 81%, but below the maximum it stops at 99%: $13,599.51
  // would otherwise round to 100%. Dates matter too: $13,500 passes the 2024 maximum of $13,400,
  // while one service on 2025-01-01 moves the whole total under $13,600.
  const Case cases[] = {
      {"past the maximum", bill("CJA-20", "felony", {service(at(2025, 3, 1), 100), service(at(2025, 3, 2), 42.1f)}),
       {"WARNING NONE Services total $14,210.00 pass the $13,600.00 case compensation maximum for a felony" +
        waiver}},
      {"a cent past", bill("CJA-20", "felony", {service(at(2025, 3, 1), 136.1f, 99.93f)}),
       {"WARNING NONE Services total $13,600.47 pass the $13,600.00 case compensation maximum for a felony" +
        waiver}},
      {"at the maximum", bill("CJA-20", "felony", {service(at(2025, 3, 1), 136)}),
       {"INFO NONE Services total $13,600.00 are 100% of the $13,600.00 case compensation maximum for a felony"}},
      {"just below it", bill("CJA-20", "felony", {service(at(2025, 3, 1), 135.9f, 100.07f)}),
       {"INFO NONE Services total $13,599.51 are 99% of the $13,600.00 case compensation maximum for a felony"}},
      {"81 %", bill("CJA-20", "felony", {service(at(2025, 3, 1), 110)}),
       {"INFO NONE Services total $11,000.00 are 81% of the $13,600.00 case compensation maximum for a felony"}},
      {"80 % exactly", bill("CJA-20", "felony", {service(at(2025, 3, 1), 108.8f)}),
       {"INFO NONE Services total $10,880.00 are 80% of the $13,600.00 case compensation maximum for a felony"}},
      {"below 80 %", bill("CJA-20", "felony", {service(at(2025, 3, 1), 108.7f)}), {}},
      {"work until 2024-12-31", bill("CJA-20", "felony", {service(at(2024, 12, 31), 135)}),
       {"WARNING NONE Services total $13,500.00 pass the $13,400.00 case compensation maximum for a felony" +
        waiver}},
      {"one service on 2025-01-01", bill("CJA-20", "felony", {service(at(2024, 12, 31), 134), service(at(2025, 1, 1), 1)}),
       {"INFO NONE Services total $13,500.00 are 99% of the $13,600.00 case compensation maximum for a felony"}},
      {"misdemeanor", bill("CJA-20", "misdemeanor", {service(at(2025, 3, 1), 40)}),
       {"WARNING NONE Services total $4,000.00 pass the $3,900.00 case compensation maximum for a misdemeanor" +
        waiver}},
      {"no kind chosen", bill("CJA-20", "", {service(at(2025, 3, 1), 1000)}), {}},
      {"no figure", bill("CJA-20", "parole", {service(at(2023, 3, 1), 1000)}),
       {"INFO NONE The case compensation maximum for a parole proceeding in force on 2023-03-01 is not in the "
        "program's tables: check it before entering the voucher"}},
      {"capital", bill("CJA-30", "felony", {service(at(2025, 3, 1), 1000)}), {}},
      {"capital provider", bill("CJA-31", "", {service(at(2025, 3, 1), 1000)}), {}},
      {"provider without authorisation", bill("CJA-21", "", {service(at(2025, 3, 1), 10.1f)}),
       {"WARNING NONE Services total $1,010.00 pass the $1,000.00 case compensation maximum for services without "
        "prior authorisation" +
        waiver}},
      {"no dated service", bill("CJA-20", "felony", {service(TimePoint{}, 1000)}), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A list of one bill keeps the total to that bill; adding up several is tested separately
    // below.
    const List<Bill> bills{c.bill};
    EXPECT_EQ(describe(compensationFindings(bills, 0, tables)), c.expected);
  }

  Bill authorised = bill("CJA-21", "", {service(at(2025, 3, 1), 10.1f)});
  // The same $1,010 that passed the $1,000 maximum is now measured against $3,000, about 34%, and
  // so gives no finding.
  authorised.Summary.PriorAuthorisation = "yes";
  EXPECT_EQ(describe(compensationFindings(List<Bill>{authorised}, 0, tables)), std::vector<std::string>{});
  // An index past the end of the list gives no findings instead of reading outside it.
  EXPECT_TRUE(compensationFindings(List<Bill>{authorised}, 1, tables).empty());
}

TEST_F(CompensationMaximum, InterimVouchersOfOneAppointmentCountTogether) {
  // Takes the bill by value and returns it with its appointment set. The court type is a parameter
  // because an equal Id in another court must not count as the same appointment.
  auto appointed = [](Bill b, const char* id, const char* court = "district-court") {
    b.Appointment.Id = id;
    b.Appointment.CourtType = court;
    return b;
  };
  // Only the first two bills belong together. Each of the others differs from the bill at index 1
  // in one respect that must keep it out: voucher type, appointment Id, court type or having no
  // appointment.
  List<Bill> bills{
      appointed(bill("CJA-20", "felony", {service(at(2025, 1, 2), 70)}), "A-1"),         // first interim voucher
      appointed(bill("CJA-20", "felony", {service(at(2024, 11, 2), 72.1f)}), "A-1"),     // this one
      appointed(bill("CJA-21", "", {service(at(2025, 1, 2), 50)}), "A-1"),               // an expert's voucher
      appointed(bill("CJA-20", "felony", {service(at(2025, 1, 2), 50)}), "A-2"),         // another case
      appointed(bill("CJA-20", "felony", {service(at(2025, 1, 2), 50)}), "A-1", "district-appeals"),
      bill("CJA-20", "felony", {service(at(2025, 1, 2), 50)}),                           // no appointment yet
      bill("CJA-20", "felony", {service(at(2025, 1, 2), 50)}),
  };
  // 70 and 72.1 hours at $100 make $14,210. Taken alone, the bill at index 1 has $7,210 against
  // the 2024 maximum of $13,400, too little for any finding.
  const ServicesTotal total = appointmentServicesTotal(bills, 1);
  EXPECT_EQ(total.Cents, 1421000);
  EXPECT_EQ(total.Bills, 2u);
  // The date is optional and is dereferenced below, so a missing one must end the test here.
  ASSERT_TRUE(total.LatestServiceDate);
  EXPECT_EQ(total.LatestServiceDate->toRfc3339(), "2025-01-02T00:00:00-05:00");
  // The latest work of the appointment, on the other bill, sets the maximum.
  EXPECT_EQ(describe(compensationFindings(bills, 1, tables)),
            std::vector<std::string>{"WARNING NONE Services total $14,210.00 across 2 bills of this appointment pass "
                                     "the $13,600.00 case compensation maximum for a felony: the voucher needs a "
                                     "waiver (the presiding judge's certification and the chief judge's approval)"});
  // Bills without an appointment are never counted with each other.
  EXPECT_EQ(appointmentServicesTotal(bills, 5).Bills, 1u);
  // 50 hours at $100 from this bill alone; the identical bill after it, also without an
  // appointment, would have doubled the figure.
  EXPECT_EQ(appointmentServicesTotal(bills, 5).Cents, 500000);
}

TEST_F(CompensationMaximum, TheMaximumsFileIsWrittenFromTheTablesAndKeptWhenItIsTheUsersOwn) {
  // A refresh on its own does not create the file. It reports Missing and leaves the writing to
  // CreateOrReadCaseMaximumSettings.
  EXPECT_EQ(RefreshCaseMaximumSettings(), MaximumsRefresh::Missing);
  EXPECT_FALSE(std::filesystem::exists(home.settingsFile("maximums")));

  auto created = CreateOrReadCaseMaximumSettings();
  ASSERT_TRUE(created.ok()) << created.error->message;
  EXPECT_EQ(created.value, tables);
  // Looks at the stored bytes, not the decoded value, so that key names, key order and date format
  // are pinned as well. Each period ends at 23:59:59 of its last day.
  const std::string json = readSettingsBytes("maximums").value();
  EXPECT_NE(json.find(R"({"representation":[{"start":"2013-09-01T00:00:00-04:00","end":"2023-12-31T23:59:59-05:00",)"
                      R"("maximums":{"appeal":9100,"felony":12800,"misdemeanor":3600}},)"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find(R"("maximums":{"appeal":9700,"felony":13600,"misdemeanor":3900,"other":2900,"parole":2900,)"
                      R"("parole-appeal":9700}}],)"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find(R"("serviceProviders":[{"start":"2013-09-01T00:00:00-04:00","end":"2099-12-31T23:59:59-05:00",)"
                      R"("maximums":{"with-prior-authorisation":3000,"without-prior-authorisation":1000}}]})"),
            std::string::npos)
      << json;

  // The same tables written in another zone are still this version's.
  {
    // Lives only to the end of this block, so the file is written under Tokyo time and the refresh
    // afterwards runs under New York time. Comparing the two must therefore go by instants, not by
    // the written offsets.
    ScopedTimeZone tokyo("Asia/Tokyo");
    ASSERT_TRUE(WriteCaseMaximumSettings(NewDefaultCaseMaximumSettings()));
  }
  EXPECT_EQ(RefreshCaseMaximumSettings(), MaximumsRefresh::Current);

  // Figures of the user's own are kept byte for byte, and used.
  CaseMaximumSettings own = tables;
  // The last period is the one in force from 2025. A single changed amount is enough for the file
  // to count as the user's own.
  own.Representation.back().Maximums["felony"] = 15000;
  ASSERT_TRUE(WriteCaseMaximumSettings(own));
  // Taken before the refresh, so that even rewriting equal figures in another layout would show.
  const std::string before = testing::readFile(home.settingsFile("maximums"));
  EXPECT_EQ(RefreshCaseMaximumSettings(), MaximumsRefresh::Kept);
  EXPECT_EQ(testing::readFile(home.settingsFile("maximums")), before);
  // Reading must return the stored figures, not fall back to the default tables.
  EXPECT_EQ(CreateOrReadCaseMaximumSettings().value, own);
}

}  // namespace
}  // namespace quorvel
